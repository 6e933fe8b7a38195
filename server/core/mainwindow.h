#pragma once

#include "windowregistry.h"

#include <QMainWindow>

class QMdiArea;
class ServerState;
class TerminalListener;

// The server's main window: the frame every other server window is shown in. It owns the
// terminal listener and lives as long as the program.
class Horaline : public QMainWindow, public WindowRegistry::Host
{
    Q_OBJECT

public:
    explicit Horaline(ServerState &state, QWidget *parent = nullptr);
    ~Horaline() override;

    // The window's load: start page, skin, lock, listener.
    void load();

    TerminalListener &listener() const { return *mListener; }
    QMdiArea *mdiArea() const { return mMdiArea; }

    // WindowRegistry::Host
    void addChild(ChildWindow *window) override;
    void activate(ChildWindow *window) override;

private:
    void onSubWindowActivated();
    void applySkin();

    ServerState &mState;
    QMdiArea *mMdiArea;
    TerminalListener *mListener;
};
