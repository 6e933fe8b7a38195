#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

// Keeps the messages logged while it exists ("category: text"), and passes them on to the
// handler that was there before (Qt Test's own).
class LogCapture
{
public:
    LogCapture()
    {
        instance() = this;
        mPrevious = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(mPrevious);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mMutex);
        return mLines;
    }
    // How many lines contain `text`.
    int count(const QString &text) const { return int(lines().filter(text).size()); }
    void clear()
    {
        QMutexLocker lock(&mMutex);
        mLines.clear();
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = instance();
        if (!self)
            return;
        {
            QMutexLocker lock(&self->mMutex);
            self->mLines << QString::fromUtf8(context.category ? context.category : "default")
                                + QStringLiteral(": ") + message;
        }
        if (self->mPrevious)
            self->mPrevious(type, context, message);
    }

    mutable QMutex mMutex;
    QStringList mLines;
    QtMessageHandler mPrevious = nullptr;
};
