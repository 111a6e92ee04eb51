#include "module/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "log/Log.h"
#include "progdir/ProgramDir.h"
#include "strings/Strings.h"

#ifndef LIRO_DEFAULT_SYSTEM_DIR
#define LIRO_DEFAULT_SYSTEM_DIR "/usr/lib/liro"
#endif

namespace plat {

std::string SystemDir() {
    const char* env = std::getenv("LIRO_SYSTEM_DIR");
    if (env && *env) return env;
    return LIRO_DEFAULT_SYSTEM_DIR;
}

namespace {

std::string WorkingDir() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return {};
    return buf;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (FoldAscii(s[s.size() - n + i]) != suffix[i]) return false;
    }
    return true;
}

// A leading ".\\" or "./" names the working directory.
bool NamesWorkingDir(const std::string& name) { return name.rfind(".\\", 0) == 0 || name.rfind("./", 0) == 0; }

}  // namespace

std::string ModulePath(const std::string& name, ModuleFolder folder) {
    std::string file = name;
    if (NamesWorkingDir(file)) {
        file = file.substr(2);
        folder = ModuleFolder::Working;
    }
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
        file.find('\\') != std::string::npos || file.find('\0') != std::string::npos)
        return {};
    if (EndsWithNoCase(file, ".dll"))
        file = file.substr(0, file.size() - 4) + ".so";
    else if (!EndsWithNoCase(file, ".so"))
        file += ".so";

    std::string dir;
    switch (folder) {
        case ModuleFolder::Program: dir = ProgramDir(); break;
        case ModuleFolder::System: dir = SystemDir(); break;
        case ModuleFolder::Working: dir = WorkingDir(); break;
    }
    if (dir.empty() || dir[0] != '/') return {};
    if (dir.back() != '/') dir += '/';
    return dir + file;
}

ModuleHandle LoadModulePath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        LogPrintf("LoadModule: refused relative path \"%s\"\n", path.c_str());
        return nullptr;
    }
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = ::dlerror();
        LogPrintf("LoadModule: %s\n", err ? err : path.c_str());
    }
    return h;
}

ModuleHandle LoadModule(const std::string& name, ModuleFolder folder) {
    std::string path = ModulePath(name, folder);
    if (path.empty()) {
        LogPrintf("LoadModule: \"%s\" is not a plain module name\n", name.c_str());
        return nullptr;
    }
    return LoadModulePath(path);
}

ModuleHandle LoadProgramOrSystemModule(const std::string& name) {
    if (NamesWorkingDir(name)) {
        LogPrintf("LoadModule: \"%s\" names the working directory\n", name.c_str());
        return nullptr;
    }
    const std::string own = ModulePath(name, ModuleFolder::Program);
    if (!own.empty() && ::access(own.c_str(), F_OK) == 0) return LoadModulePath(own);
    return LoadModule(name, ModuleFolder::System);
}

// dlsym on a handle also searches the libraries the module depends on; an
// export counts only when it is defined in the module itself.
void* GetProc(ModuleHandle module, const char* exportName) {
    if (!module || !exportName) return nullptr;
    void* sym = ::dlsym(module, exportName);
    if (!sym) return nullptr;
    link_map* own = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
    Dl_info info{};
    link_map* found = nullptr;
    if (!::dladdr1(sym, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own)
        return nullptr;
    return sym;
}

void FreeModule(ModuleHandle module) {
    if (module) ::dlclose(module);
}

}  // namespace plat
