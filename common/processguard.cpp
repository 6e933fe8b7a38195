#include "processguard.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace ProcessGuard {

bool disableCoreDumps(QString *errorString)
{
    // The hard limit too, so that nothing later in the process can raise it again.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        if (errorString)
            *errorString = u"RLIMIT_CORE: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Not dumpable also covers a core handler that ignores the limit (systemd-coredump).
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (errorString)
            *errorString = u"PR_SET_DUMPABLE: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace ProcessGuard
