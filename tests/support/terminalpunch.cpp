#include "terminalpunch.h"

#include "testdatabase.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

PunchingTerminal::PunchingTerminal(TestServer &server)
    : mNotices(server.dialogs, nullptr)
    , mListener(server.state, mNotices)
{
    mListening = mListener.start(0);
}

PunchingTerminal::~PunchingTerminal() = default;

QByteArray PunchingTerminal::punch(const QByteArray &empId)
{
    QTcpSocket terminal;
    QByteArray received;
    QObject::connect(&terminal, &QTcpSocket::readyRead, [&] { received += terminal.readAll(); });
    terminal.connectToHost(QHostAddress::LocalHost, mListener.port());
    if (!QTest::qWaitFor([&] { return received == "CRA"; }, 5000))
        return QByteArray();
    received.clear();
    terminal.write(empId);
    if (!QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000))
        return QByteArray();
    return received;
}
