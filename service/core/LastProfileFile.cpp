#include "LastProfileFile.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.h"
#include "module/TrustedFile.h"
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
        plat::LogPrintf("Not reading the stored profile %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    const bool loaded = doc.LoadFile(("/proc/self/fd/" + std::to_string(fd)).c_str(), false);
    ::close(fd);
    return loaded;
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
