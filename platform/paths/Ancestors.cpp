/*
 * Judges from owner and mode bits whether users other than root and a given owner could alter or
 * replace what a path names. The holding folder gets the strict check, where a sticky bit does not
 * help; the folders above it are then walked up to the root, where it does. The first failure ends
 * the check, and its reason goes to the caller's string unless that pointer is null.
 */
#include "paths/Ancestors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "strings/Strings.h"

namespace plat {
namespace {

bool Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// Under RootsGroupIsRoot, mode 0775 with group 0 gives false, but with group 50 true. World write
// counts under either rule.
bool OthersMayWrite(const struct stat& st, GroupWriters rule) {
    const bool groupIsOthers = rule == GroupWriters::AreOthers || st.st_gid != 0;
    return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && groupIsOthers);
}

// A folder's own checks by name: there, a folder, not a link.
bool LstatFolder(const std::string& folder, struct stat* st, std::string* why) {
    if (::lstat(folder.c_str(), st) != 0) return Refuse(why, folder + ": " + std::strerror(errno));
    if (S_ISLNK(st->st_mode)) return Refuse(why, folder + " is a symbolic link");
    if (!S_ISDIR(st->st_mode)) return Refuse(why, folder + " is not a folder");
    return true;
}

}  // namespace

bool AncestorsAreSafe(const std::string& path, uid_t owner, GroupWriters rule, std::string* why) {
    if (path.empty() || path[0] != '/') return Refuse(why, "not an absolute path");
    std::string above = path;
    // For /opt/app/x this checks /opt/app, /opt and then /, where the erase leaves an empty string
    // that has to be put back as "/".
    while (above.size() > 1) {
        above.erase(above.find_last_of('/'));
        if (above.empty()) above = "/";
        struct stat st {};
        if (!LstatFolder(above, &st, why)) return false;
        if (st.st_uid != 0 && st.st_uid != owner)
            return Refuse(why, above + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        // Mode 1777 passes, because the sticky bit stops others from renaming or deleting entries
        // they do not own.
        if (OthersMayWrite(st, rule) && !(st.st_mode & S_ISVTX)) return Refuse(why, "others may write to " + above);
    }
    return true;
}

bool OnlyOwnerMayWrite(const struct stat& st, const std::string& name, uid_t owner, GroupWriters rule,
                       std::string* why) {
    if (st.st_uid != 0 && st.st_uid != owner)
        return Refuse(why, name + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    if (OthersMayWrite(st, rule)) {
        const char* sticky = (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) ? ", sticky or not" : "";
        return Refuse(why, "others may write to " + name + sticky);
    }
    return true;
}

bool HoldingFolderIsSafe(const std::string& path, uid_t owner, GroupWriters rule, std::string* why) {
    if (path.empty() || path[0] != '/') return Refuse(why, "not an absolute path");
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (!LstatFolder(folder, &st, why)) return false;
    // Both calls are needed: AncestorsAreSafe starts one level above the path it is given, so it
    // does not check the folder itself.
    return OnlyOwnerMayWrite(st, folder, owner, rule, why) && AncestorsAreSafe(folder, owner, rule, why);
}

}  // namespace plat
