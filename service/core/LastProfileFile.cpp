#include "LastProfileFile.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "progdir/ProgramDir.h"
#include "strings/Strings.h"

namespace {

const char kFileName[] = "LastProfile.xml";

std::atomic<LastProfileFile*> g_instance{nullptr};
std::mutex g_instanceMutex;

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_beforeReplace;

using plat::FolderOf;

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
    return doc.LoadFile(GetPath(), false);
}

bool LastProfileFile::Save(const XmlDoc& doc) {
    if (!doc.HasDocument()) return false;
    const std::string path = plat::WideToUtf8(GetPath());
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    bool ok = doc.SaveFile(plat::Utf8ToWide(temp));
    ok = ok && ::fchmod(fd, 0644) == 0;
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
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

void LastProfileFile::SetBeforeReplaceHookForTesting(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeReplace = std::move(hook);
}
