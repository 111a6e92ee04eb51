// liro_private_machine PROGRAM [ARGS...]: runs a test program in a machine
// of its own, so that what it registers or creates as root stays with it.
// As root the program gets a mount namespace of its own, in which /etc is
// an overlay whose changes live in memory (groupadd may add a group there,
// and a unit may be written below it) and /run is an empty tmpfs (the
// named objects' /run/liro, and no systemd to reach). Both vanish with the
// program's last process. Another user cannot change the machine anyway;
// its program runs as it is.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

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
void MakePrivate() {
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

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: liro_private_machine PROGRAM [ARGS...]\n");
        return 125;
    }
    if (::geteuid() == 0) MakePrivate();
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "liro_private_machine: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
