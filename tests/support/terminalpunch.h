#pragma once

#include "desktop/noticeboxes.h"
#include "service/terminallistener.h"

#include <QByteArray>

#include <memory>

struct TestServer;

// A real terminal listener on 127.0.0.1 for a test server, and a terminal that punches through
// it: used to show that terminals are still served while a window waits for an answer.
class PunchingTerminal
{
public:
    explicit PunchingTerminal(TestServer &server);
    ~PunchingTerminal();

    bool isListening() const { return mListening; }
    // Connects, sends `empId` once the server greeted, and returns the server's reply (empty
    // when none came within a few seconds). The event loop runs meanwhile.
    QByteArray punch(const QByteArray &empId);

private:
    NoticeBoxes mNotices;
    TerminalListener mListener;
    bool mListening = false;
};
