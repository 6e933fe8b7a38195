#pragma once

#include <QString>

#include <functional>
#include <memory>

// What the operator is told of the terminal listener, and hears back: the desktop shows it in
// boxes, a server without a desktop has nobody to tell. The listener logs all of it anyway.
// All member functions are to be called from the UI thread only.
class TerminalNotices
{
public:
    // A "Client Accepted" notice in front of the operator.
    class Notice
    {
    public:
        virtual ~Notice() = default;
        virtual bool isOpen() const = 0;
        virtual void setText(const QString &text) = 0;
        // Takes it away from the code; its `closed` does not run.
        virtual void close() = 0;
    };

    virtual ~TerminalNotices() = default;

    // Terminals have connected ("Connected with ..."). `closed` runs once the operator has closed
    // the notice, possibly before this returns; nothing is returned then.
    virtual std::shared_ptr<Notice> terminalsAccepted(const QString &text,
                                                      std::function<void()> closed)
        = 0;
    // A socket failed: its error number and Qt's description.
    virtual void socketError(int number, const QString &description) = 0;
};

// Nobody watches a server without a desktop: a notice is closed as soon as it is made, so the
// terminals get "CRA" at once, and socket errors stay in the log.
class UnattendedNotices final : public TerminalNotices
{
public:
    std::shared_ptr<Notice> terminalsAccepted(const QString &text,
                                              std::function<void()> closed) override;
    void socketError(int number, const QString &description) override;
};
