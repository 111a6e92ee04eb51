#include "paths/Ancestors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace plat {

bool AncestorsAreSafe(const std::string& path, uid_t owner, GroupWriters rule, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (path.empty() || path[0] != '/') return refuse("not an absolute path");
    std::string above = path;
    while (above.size() > 1) {
        above.erase(above.find_last_of('/'));
        if (above.empty()) above = "/";
        struct stat st {};
        if (::lstat(above.c_str(), &st) != 0) return refuse(above + ": " + std::strerror(errno));
        if (S_ISLNK(st.st_mode)) return refuse(above + " is a symbolic link");
        if (!S_ISDIR(st.st_mode)) return refuse(above + " is not a folder");
        if (st.st_uid != 0 && st.st_uid != owner)
            return refuse(above + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        const bool groupIsOthers = rule == GroupWriters::AreOthers || st.st_gid != 0;
        const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && groupIsOthers);
        if (othersWrite && !(st.st_mode & S_ISVTX)) return refuse("others may write to " + above);
    }
    return true;
}

}  // namespace plat
