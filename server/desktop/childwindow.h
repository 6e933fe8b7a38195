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

    // Something typed that is not stored yet: closing asks first.
    virtual bool hasUnsavedChanges() const { return false; }

    // Closes the window together with its frame in the main window. With changes not stored it
    // asks "Save the changes?" first; false when the window stays open.
    bool closeWindow();

    // Asks about changes not stored, as closing does, and saves them on Yes. True when the
    // window may close: nothing to save, saved, or dropped on No.
    bool confirmClose();

    // Closes without asking: what was not stored is dropped (the lock, the program's end).
    void discardAndClose();

protected:
    // Stores the changes through the window's own save and its checks. False when they were
    // refused; the window has said why.
    virtual bool saveChanges() { return true; }

    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    ServerState &mState;

private:
    // Closing drops what was not stored without asking.
    bool mCloseConfirmed = false;
};
