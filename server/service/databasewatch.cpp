#include "databasewatch.h"

#include "store/database.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTime>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcDatabase, "horaline.database")

DatabaseWatch::DatabaseWatch(Database &db, QObject *parent)
    : QObject(parent)
    , mDb(db)
{
    mRetry.setSingleShot(true);
    connect(&mRetry, &QTimer::timeout, this, &DatabaseWatch::onRetry);
}

DatabaseWatch::~DatabaseWatch()
{
    // Its connection is its own; it ends within its connect timeout.
    if (mProbe) {
        mProbe->wait();
        delete mProbe;
    }
}

void DatabaseWatch::setDelays(int firstMs, int longestMs)
{
    mFirstDelay = firstMs;
    mLongestDelay = longestMs;
    if (!mDown)
        mDelay = firstMs;
}

void DatabaseWatch::watch()
{
    stopWatching();
    const int socket = mDb.connectionSocket();
    if (socket < 0)
        return;
    mNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &DatabaseWatch::onSocketActivated);
}

void DatabaseWatch::stopWatching()
{
    if (!mNotifier)
        return;
    mNotifier->setEnabled(false);
    mNotifier->deleteLater();
    mNotifier = nullptr;
}

void DatabaseWatch::onSocketActivated()
{
    // Most often the tail of a result read a row at a time; a lost connection stays readable
    // for ever, so the watch stops at once.
    if (mDb.stillConnected())
        return;
    reconnect(mDb.errorString().isEmpty() ? u"the server closed the connection"_s
                                          : mDb.errorString());
}

void DatabaseWatch::check(const QString &reason)
{
    if (mDown)
        return;
    if (mDb.connectionLost()) {
        reconnect(reason);
        return;
    }
    // No coming back from this by itself: the operator is told what happened, for good.
    if (const QString lost = mDb.fileLost(); !lost.isEmpty()) {
        QString problem = lost;
        problem[0] = problem[0].toUpper();
        setDown(true,
                u"%1 (since %2); terminals are told their punches are not confirmed"_s.arg(
                    problem, QTime::currentTime().toString(u"HH:mm:ss"_s)));
    }
}

void DatabaseWatch::refused(const QString &problem)
{
    stopWatching();
    mRetry.stop();
    setDown(true, problem);
}

void DatabaseWatch::reconnect(const QString &reason)
{
    stopWatching();
    if (mDown)
        return;
    mDelay = mFirstDelay;
    mDownFor.start();
    const QString where = mDb.location();
    qCWarning(lcDatabase).noquote()
        << u"The database %1 cannot be reached (%2); trying again by itself, in %3 s at first "
           "and then every %4 s at most"_s.arg(where,
                                               reason.trimmed(),
                                               QString::number(mFirstDelay / 1000.0),
                                               QString::number(mLongestDelay / 1000.0));
    setDown(true,
            u"The database cannot be reached since %1 (%2); trying again by itself"_s.arg(
                QTime::currentTime().toString(u"HH:mm:ss"_s), reason.trimmed()));
    mRetry.start(mDelay);
}

void DatabaseWatch::onRetry()
{
    if (!mDown || mProbe)
        return;
    auto reach = std::make_shared<Database::Reach>();
    mReach = reach;
    mProbe = QThread::create([probe = mDb.reachProbe(), reach] { *reach = probe(); });
    mProbe->setObjectName(u"database-reach"_s);
    connect(mProbe, &QThread::finished, this, &DatabaseWatch::onReached);
    mProbe->start();
}

void DatabaseWatch::onReached()
{
    mProbe->wait();
    delete mProbe;
    mProbe = nullptr;
    const std::shared_ptr<Database::Reach> reach = std::move(mReach);
    if (!mDown)
        return;
    // The server may go again in between: then this open waits, once, for its timeout.
    if (reach->ok && mDb.reopen()) {
        qCInfo(lcDatabase).noquote() << u"The database %1 is reachable again, after %2 s"_s.arg(
            mDb.location(), QString::number(mDownFor.elapsed() / 1000));
        watch();
        setDown(false, QString());
        return;
    }
    mDelay = std::min(mDelay * 2, mLongestDelay);
    mRetry.start(mDelay);
}

void DatabaseWatch::setDown(bool down, const QString &problem)
{
    mProblem = problem;
    if (down == mDown)
        return;
    mDown = down;
    emit downChanged(down);
}
