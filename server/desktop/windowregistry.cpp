#include "windowregistry.h"

#include "childwindow.h"
#include "serverstate.h"

WindowRegistry::WindowRegistry(ServerState &state)
    : mState(state)
{}

void WindowRegistry::add(const QString &name, Factory factory, Access access)
{
    add(
        name,
        [factory = std::move(factory)](ServerState &state, const Selection &) {
            return factory(state);
        },
        access);
}

void WindowRegistry::add(const QString &name, SelectingFactory factory, Access access)
{
    mFactories.insert(name, std::move(factory));
    mAccess.insert(name, access);
}

QStringList WindowRegistry::names() const
{
    QStringList all = mFactories.keys();
    all.sort();
    return all;
}

ChildWindow *WindowRegistry::find(const QString &name) const
{
    const QPointer<ChildWindow> window = mOpen.value(name);
    return window.data();
}

ChildWindow *WindowRegistry::show(const QString &name)
{
    return show(name, Selection{});
}

ChildWindow *WindowRegistry::show(const QString &name, const Selection &selection)
{
    if (ChildWindow *open = find(name)) {
        if (mHost)
            mHost->activate(open);
        else {
            open->raise();
            open->activateWindow();
        }
        return open;
    }
    const SelectingFactory factory = mFactories.value(name);
    if (!factory)
        return nullptr;
    // Windows open each other (the exceptions list opens the editor), so the menu's disabled
    // command alone does not keep a locked server's records closed.
    if (mAccess.value(name) == Access::Administrator && !mState.checkUnlocked(nullptr))
        return nullptr;
    ChildWindow *window = factory(mState, selection);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(name);
    mOpen.insert(name, window);
    if (!window->load()) {
        mOpen.remove(name);
        delete window;
        return nullptr;
    }
    if (mHost) {
        mHost->addChild(window);
    } else {
        window->show();
        window->activateWindow();
    }
    return window;
}

void WindowRegistry::closeAll()
{
    const auto windows = mOpen;
    for (const QPointer<ChildWindow> &window : windows) {
        if (window)
            window->discardAndClose();
    }
    mOpen.clear();
}

void WindowRegistry::closeAdministratorWindows()
{
    const auto windows = mOpen;
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (mAccess.value(it.key()) != Access::Administrator)
            continue;
        mOpen.remove(it.key());
        // Locked means locked: the records go off the screen, unsaved changes with them.
        if (it.value())
            it.value()->discardAndClose();
    }
}
