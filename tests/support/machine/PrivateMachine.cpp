// liro_private_machine PROGRAM [ARGS...]: runs a test program in a machine
// of its own, so that what it registers or creates as root stays with it.
// As root the program gets a mount namespace of its own, in which /etc is
// an overlay whose changes live in memory (groupadd may add a group there,
// and a unit may be written below it) and /run is an empty tmpfs (the
// named objects' /run/liro, and no systemd to reach). Both vanish with the
// program's last process. Another user cannot change the machine anyway;
// its program runs as it is.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "PrivateMachine.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: liro_private_machine PROGRAM [ARGS...]\n");
        return 125;
    }
    if (::geteuid() == 0) testsupport::MakePrivateMachine();
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "liro_private_machine: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
