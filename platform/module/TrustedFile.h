// Files that a process loads or runs: opened first, checked on the open
// descriptor, then used through that descriptor, so that nothing can be put
// in their place between the check and the use.
#pragma once
#include <string>

namespace plat {

// Opens path (absolute) read-only with O_CLOEXEC and checks on the open descriptor that it is a regular
// file, owned by root (or, in a process that is not root, by the process's own user or root), that no
// one else may write, in a folder that only that owner (or root) may write, sticky or not, whose
// ancestors pass AncestorsAreSafe. Returns the descriptor (the caller closes it), or -1 with the reason,
// naming the file, in *why.
//
// Root's own group counts as root wherever a group may write. The folder
// is opened first (O_PATH) and checked on its descriptor, and the file is
// opened in it with O_NOFOLLOW: a link in the last place is refused.
int OpenTrustedFile(const std::string& path, std::string* why);

// Runs a trusted program through its descriptor (fexecve); for use in a forked child only
// (async-signal-safe apart from what fexecve does). Returns only on failure.
//
// A script keeps the descriptor open across the exec, since its
// interpreter reads it through /dev/fd; a program does not.
void ExecTrusted(int fd, char* const argv[], char* const envp[]);

}  // namespace plat
