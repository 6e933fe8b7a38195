#pragma once

#include <QString>

// What a program that holds secrets (the administrator password as typed, the database password)
// does to itself before it reads any: no core file and no ptrace attach by other processes of
// the same user, since either would show those secrets to whoever reads it.
namespace ProcessGuard {

// Sets RLIMIT_CORE to 0 and clears the dumpable flag. False, with the reason, when either fails;
// the program goes on all the same.
bool disableCoreDumps(QString *errorString = nullptr);

} // namespace ProcessGuard
