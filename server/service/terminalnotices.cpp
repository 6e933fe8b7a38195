/*
 * Stands in for the operator on a server without a desktop: each accepted-terminals notice is
 * closed on the spot, and socket errors are ignored.
 */
#include "terminalnotices.h"

std::shared_ptr<TerminalNotices::Notice>
UnattendedNotices::terminalsAccepted(const QString &, std::function<void()> closed)
{
    if (closed)
        closed();
    return nullptr;
}

void UnattendedNotices::socketError(int, const QString &) {}
