#include "service/headless.h"

// The server without windows: terminals and backups only, for a computer in a back room. It
// links no display library; `horaline --headless` runs it.
int main(int argc, char *argv[])
{
    return runHeadless(argc, argv);
}
