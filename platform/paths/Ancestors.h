// Whether the folders above a path are beyond the reach of other users:
// whoever may write to one of them could put another folder, and with it
// everything below, in the place of the next.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace plat {

// Who, besides root and the owner, a folder's group write bit lets in.
enum class GroupWriters {
    // Any group that may write a folder counts as others.
    AreOthers,
    // Root's own group counts as root; any other group as others.
    RootsGroupIsRoot,
};

// True when every folder above path (an absolute path; the last component
// itself is the caller's to check) is a folder, not a link, that belongs to
// root or owner and that others may not write, unless its sticky bit keeps
// them from replacing what is in it. Otherwise false, with the reason, which
// names the folder, in *why.
bool AncestorsAreSafe(const std::string& path, uid_t owner, GroupWriters rule, std::string* why);

// True when the file or folder that st describes (named `name` in the
// reason) belongs to root or owner and no one else may write to it. A
// sticky bit does not count: in a sticky folder that others may write,
// they may still add a file of their own under a name that is not taken.
bool OnlyOwnerMayWrite(const struct stat& st, const std::string& name, uid_t owner, GroupWriters rule,
                       std::string* why);

// The folder that holds path (a program, or a library or helper it loads):
// a folder, not a link, that only root or owner may write, sticky or not,
// below folders that pass AncestorsAreSafe.
bool HoldingFolderIsSafe(const std::string& path, uid_t owner, GroupWriters rule, std::string* why);

}  // namespace plat
