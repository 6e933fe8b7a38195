#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (how the service manager stops the server) and SIGINT (Ctrl-C), taken from the signal
// handler to the event loop, so the server ends the way it ends when asked: it stops taking
// punches, writes its database out and lets go of its lock, instead of dying by the signal.
// One at a time in a process; the handlers go back to the default when it goes.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be set: the signals then end the process as before.
    bool isValid() const { return mNotifier != nullptr; }

signals:
    // On the thread that made it; the number of the signal that came (the first of several).
    void stopRequested(int signalNumber);

private:
    void onSignal();

    QSocketNotifier *mNotifier = nullptr;
    bool mStopping = false;
    bool mOwner = false;
};
