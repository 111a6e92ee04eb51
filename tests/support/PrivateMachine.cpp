#include "PrivateMachine.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

namespace {

constexpr const char* kScratch = "/run/.liro-private-etc";

// Without the right to mount (a container that withholds it), the program
// still runs, on the machine itself: the tests that would change it ask
// InPrivateMachine() and skip there.
void Note(const char* what) {
    std::fprintf(stderr, "liro_private_machine: %s: %s; the tests that change the machine skip\n", what,
                 std::strerror(errno));
}

// cp -a /etc/. folder
bool CopyEtcTo(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::execl("/bin/cp", "cp", "-a", "/etc/.", folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// As root: a mount namespace whose /etc and /run are the program's own. On
// the first refusal it stops, and the program runs on the machine itself.
void MakePrivateMachineNow() {
    if (::unshare(CLONE_NEWNS) != 0) return Note("a mount namespace of its own");
    // Nothing mounted here reaches the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Note("private mounts");
    // The overlay's own folders lie in a first tmpfs on /run, which a
    // second, empty one then hides; the overlay keeps using them.
    if (::mount("liro-etc", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return Note("tmpfs on /run");
    const std::string upper = std::string(kScratch) + "/upper";
    const std::string work = std::string(kScratch) + "/work";
    if (::mkdir(kScratch, 0700) != 0 || ::mkdir(upper.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0700) != 0)
        return Note("the overlay's folders");
    const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    if (::mount("liro-etc", "/etc", "overlay", 0, options.c_str()) != 0) {
        // Overlays stack two deep at most: in a machine of its own that
        // runs in one already, a copy of /etc takes the overlay's place.
        if (errno != EINVAL || !CopyEtcTo(upper) || ::mount(upper.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0)
            return Note("an overlay on /etc");
    }
    // The user and group databases are copied up at once: what others
    // change on the machine meanwhile does not reach them either.
    for (const char* file : {"/etc/group", "/etc/gshadow", "/etc/passwd", "/etc/shadow"}) {
        const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    if (::mount("liro-run", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return Note("tmpfs on /run");
}

}  // namespace

void MakePrivateMachine() {
    static const bool once = (MakePrivateMachineNow(), true);
    (void)once;
}

bool InPrivateMachine() {
    // mountinfo: id parent major:minor root mount-point options ... - type source options
    std::ifstream in("/proc/self/mountinfo");
    bool etc = false, run = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        // An overlay, or a copy in the tmpfs that holds the overlay's folders.
        if (point == "/etc" && source == "liro-etc") etc = true;
        if (point == "/run" && type == "tmpfs" && source == "liro-run") run = true;
    }
    return etc && run;
}

bool MayChangeTheMachine() { return ::geteuid() != 0 || InPrivateMachine(); }

}  // namespace testsupport
