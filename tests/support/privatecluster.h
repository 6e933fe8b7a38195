#pragma once

#include <QString>

// A PostgreSQL cluster of one test's own, made as scripts/pg-test-cluster.sh makes the shared
// one (a temporary folder, a free port of 127.0.0.1, the role "horaline" with a password of
// this run, its database "horaline"), so that the test may stop and restart it without
// disturbing the suites that use the shared cluster meanwhile. Removed when it goes.
class PrivateCluster
{
public:
    PrivateCluster();
    ~PrivateCluster();

    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    // Whether this computer has PostgreSQL's server programs (otherwise the test is skipped).
    static bool available();

    // Makes and starts it; false with the reason in errorString().
    bool start();
    bool isValid() const { return !mFolder.isEmpty(); }
    QString errorString() const { return mErrorString; }

    // The database "horaline" and its user's password.
    QString address() const { return mAddress; }
    QString password() const { return mPassword; }

    // pg_ctl restart with the mode ("fast", "immediate"); waits until it accepts connections.
    bool restart(const QString &mode);
    // pg_ctl stop (fast), and start again on the same port.
    bool stop();
    bool startAgain();

private:
    bool pgCtl(const QStringList &arguments);

    QString mFolder;
    QString mAddress;
    QString mPassword;
    QString mOptions;
    QString mErrorString;
};
