#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class ChildWindow;
class ServerState;

// The windows the server can open, by name ("Employee", "Clock", ...), each made by a factory
// that its own library registers at start-up, so that no window needs another's header to open
// it. Each window exists at most once: showing an open window brings it forward.
// All member functions are to be called from the UI thread only.
class WindowRegistry
{
public:
    // What a window opens on, handed by the window that opens it: an employee ID and, for a
    // time record, its day as the lists show it ("dd/mm/yyyy"). Empty: nothing picked.
    struct Selection
    {
        QString empId;
        QString day;
        // Open ready for a new record of `empId`.
        bool adding = false;
    };

    using Factory = std::function<ChildWindow *(ServerState &)>;
    // For a window that opens on what another window picked.
    using SelectingFactory = std::function<ChildWindow *(ServerState &, const Selection &)>;

    // Who may have the window open: an administrator window shows or changes what only the
    // administrator may see, and closes when the commands are locked.
    enum class Access { Anyone, Administrator };

    // Where opened windows go: the main window puts them in its MDI area. Without a host they
    // are top-level windows.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void addChild(ChildWindow *window) = 0;
        virtual void activate(ChildWindow *window) = 0;
    };

    explicit WindowRegistry(ServerState &state);

    void add(const QString &name, Factory factory, Access access = Access::Anyone);
    void add(const QString &name, SelectingFactory factory, Access access = Access::Anyone);
    bool contains(const QString &name) const { return mFactories.contains(name); }
    // Every window that can be opened, sorted.
    QStringList names() const;

    // Brings the open window forward, or makes it on `selection`, loads and shows it. A window
    // already open keeps what it shows. nullptr when there is no such window or it could not
    // open.
    ChildWindow *show(const QString &name, const Selection &selection);
    ChildWindow *show(const QString &name);
    // The open window of that name, or nullptr.
    ChildWindow *find(const QString &name) const;

    void setHost(Host *host) { mHost = host; }
    // Closes every open window without asking about unsaved changes (the program's end).
    void closeAll();
    // Closes every open administrator window without asking; the others stay.
    void closeAdministratorWindows();

private:
    ServerState &mState;
    Host *mHost = nullptr;
    QHash<QString, SelectingFactory> mFactories;
    QHash<QString, Access> mAccess;
    QHash<QString, QPointer<ChildWindow>> mOpen;
};
