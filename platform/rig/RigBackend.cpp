#include "rig/RigBackend.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "log/Log.h"
#include "module/Module.h"

namespace plat {
namespace {

std::mutex g_mutex;
// What each system folder looked at so far holds (null: no rig backend).
// Modules stay loaded for the process's life: their sources are handed out.
std::map<std::string, const RigBackendTable*> g_folders;

const RigBackendTable* Load() {
    const std::string path = ModulePath(kRigBackendModule, ModuleFolder::System);
    struct stat st {};
    // Most folders hold no rig: that is no error worth a log line.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
    ModuleHandle module = LoadModulePath(path);
    if (!module) return nullptr;
    auto entry = GetProcAs<RigBackendEntry>(module, kRigBackendEntry);
    const RigBackendTable* table = entry ? entry() : nullptr;
    if (!table || table->size != sizeof(RigBackendTable)) {
        LogPrintf("Rig backend %s is not of this build; the rig stays out\n", path.c_str());
        FreeModule(module);
        return nullptr;
    }
    return table;
}

}  // namespace

const RigBackendTable* RigBackend() {
    const std::string folder = SystemDir();
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = g_folders.find(folder);
    if (it == g_folders.end()) it = g_folders.emplace(folder, Load()).first;
    return it->second;
}

void ForgetRigBackendsForTest() {
    std::lock_guard<std::mutex> l(g_mutex);
    g_folders.clear();
}

}  // namespace plat
