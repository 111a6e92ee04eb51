#include "LastProfileFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.h"
#include "module/TrustedFile.h"
#include "paths/Ancestors.h"
#include "progdir/ProgramDir.h"
#include "strings/Strings.h"

namespace {

const char kFileName[] = "LastProfile.xml";

std::atomic<LastProfileFile*> g_instance{nullptr};
std::mutex g_instanceMutex;

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_beforeReplace;

using plat::FolderOf;

// The names mkostemp gives the temporary files of Save: the file name, a
// point and six letters or digits.
constexpr size_t kTempSuffix = 6;

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Makes the rename itself durable.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Why a file that plat::OpenTrustedFile refused was refused, as far as it
// is the file's own fault: then `suffix` names it for the name the file is
// kept under.
enum class Refusal { Gone, Folder, File };
Refusal RefusalOf(const std::string& path, const char** suffix) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Refusal::Gone : Refusal::Folder;
    if (!S_ISREG(st.st_mode))
        *suffix = ".refused-type";
    else if (st.st_uid != 0 && st.st_uid != ::geteuid())
        *suffix = ".refused-owner";
    else if (!plat::OnlyOwnerMayWrite(st, path, ::geteuid(), plat::GroupWriters::RootsGroupIsRoot, nullptr))
        *suffix = ".refused-mode";
    else
        return Refusal::Folder;
    return Refusal::File;
}

// Renames the file in `folder` to the first free name of name + suffix,
// then name + suffix + ".1", ".2"...: an earlier refused file is never
// replaced. The name it got, or empty when it could not be moved.
std::string MoveAside(const std::string& folder, const std::string& name, const std::string& suffix) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {};
    std::string moved;
    for (int n = 0; n < 1000 && moved.empty(); ++n) {
        const std::string target = name + suffix + (n == 0 ? "" : "." + std::to_string(n));
        int r = ::renameat2(dir, name.c_str(), dir, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && errno == EINVAL) {
            // A file system without the flag; only root writes the folder.
            struct stat st;
            if (::fstatat(dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            r = ::renameat(dir, name.c_str(), dir, target.c_str());
        }
        if (r == 0)
            moved = target;
        else if (errno != EEXIST)
            break;
    }
    const int failure = errno;
    if (!moved.empty()) ::fsync(dir);
    ::close(dir);
    errno = failure;
    return moved;
}

// The last refusal written to the log, so that a file left in place is
// named once and not at every load.
std::mutex g_refusalMutex;
std::string g_lastRefusal;

}  // namespace

LastProfileFile* LastProfileFile::Instance() {
    LastProfileFile* p = g_instance.load(std::memory_order_acquire);
    if (p) return p;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    p = g_instance.load(std::memory_order_relaxed);
    if (!p) {
        p = new LastProfileFile();
        // A service killed in the middle of a save left its temporary file.
        p->RemoveLeftoverTemporaries();
        g_instance.store(p, std::memory_order_release);
    }
    return p;
}

std::wstring LastProfileFile::GetPath() const {
    std::string folder = plat::ProgramDir();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return plat::Utf8ToWide(folder + kFileName);
}

bool LastProfileFile::Load(XmlDoc& doc) {
    doc.Free();
    const std::string path = plat::WideToUtf8(GetPath());
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Read through the descriptor that was checked.
    std::string why;
    const int fd = plat::OpenTrustedFile(path, &why);
    if (fd < 0) {
        Refuse(path, why);
        return false;
    }
    const bool loaded = doc.LoadFile(("/proc/self/fd/" + std::to_string(fd)).c_str(), false);
    ::close(fd);
    return loaded;
}

void LastProfileFile::Refuse(const std::string& path, const std::string& why) {
    std::lock_guard<std::mutex> lock(g_refusalMutex);
    std::string line = "Not reading the stored profile " + path + ": " + why;
    const char* suffix = nullptr;
    switch (RefusalOf(path, &suffix)) {
    case Refusal::Gone:
        // Moved aside by another load meanwhile: missing now, as for it.
        return;
    case Refusal::File: {
        // Kept for whoever looks into it, out of the way of the service's
        // next save.
        const std::string kept = MoveAside(FolderOf(path), path.substr(path.rfind('/') + 1), suffix);
        if (!kept.empty()) {
            plat::LogPrintf("%s; it is kept as %s/%s and the service starts from the defaults\n", line.c_str(),
                            FolderOf(path).c_str(), kept.c_str());
            g_lastRefusal.clear();
            return;
        }
        line += "; it could not be moved aside: " + std::string(std::strerror(errno));
        break;
    }
    case Refusal::Folder:
        break;
    }
    if (line == g_lastRefusal) return;
    g_lastRefusal = line;
    plat::LogPrintf("%s\n", line.c_str());
}

bool LastProfileFile::Save(const XmlDoc& doc) {
    if (!doc.HasDocument()) return false;
    const std::string path = plat::WideToUtf8(GetPath());
    std::string temp = path + "." + std::string(kTempSuffix, 'X');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    // mkostemp makes the file 0600, and so it stays: no other user reads
    // the profiles. Every byte written, synced and the file closed, each
    // checked: a full disk must not let a cut document replace the good one.
    bool ok = doc.WriteTo(fd);
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            hook = g_beforeReplace;
        }
        if (hook) hook(temp);
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

void LastProfileFile::RemoveLeftoverTemporaries() {
    const std::string path = plat::WideToUtf8(GetPath());
    const std::string folder = FolderOf(path);
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, prefix)) continue;
        // Only what a writer of ours left: a file of this user's.
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            plat::LogPrintf("Left %s/%s in place: it is not a file of the service's\n", folder.c_str(),
                            entry->d_name);
            continue;
        }
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void LastProfileFile::SetBeforeReplaceHookForTesting(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeReplace = std::move(hook);
}
