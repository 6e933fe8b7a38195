#pragma once

#include <QWidget>

class ServerState;

// Base of every server window other than the main window. Each is shown inside the main window
// and exists at most once (see WindowRegistry).
class ChildWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ChildWindow(ServerState &state, QWidget *parent = nullptr);

    // Runs once when the window opens, before it is shown: acquires its results. Returns false
    // when the window cannot open; it has then told the user why.
    virtual bool load() { return true; }

    // The window has become the active one.
    virtual void activated() {}

    // Opens filling most of the main window (a report to read), instead of at its own size.
    virtual bool opensLarge() const { return false; }

    // Closes the window together with its frame in the main window.
    void closeWindow();

protected:
    bool event(QEvent *event) override;

    ServerState &mState;
};
