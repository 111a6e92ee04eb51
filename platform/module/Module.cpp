#include "module/Module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/Log.h"
#include "module/TrustedFile.h"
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

namespace {

// Where the first segment of a loaded module lies: the one that maps the
// start of its file (ELF header, program headers, the notes with the build
// id, the symbol tables), which nothing writes to once loaded.
struct FirstSegment {
    const link_map* module;
    const void* start = nullptr;
    size_t size = 0;
};

int FindFirstSegment(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<FirstSegment*>(data);
    if (info->dlpi_name != found->module->l_name || info->dlpi_addr != found->module->l_addr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
            found->start = reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr);
            found->size = segment.p_filesz;
            break;
        }
    }
    return 1;
}

// Whether the module was loaded from the file open on fd: its first
// segment holds the bytes that the file starts with.
bool LoadedFrom(ModuleHandle module, int fd) {
    link_map* own = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own) return false;
    FirstSegment found{own};
    ::dl_iterate_phdr(&FindFirstSegment, &found);
    if (!found.start || found.size == 0) return false;
    std::vector<char> bytes(std::min<size_t>(found.size, 1 << 20));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return std::memcmp(bytes.data(), found.start, bytes.size()) == 0;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Loads the file open on fd through its name in /proc/self/fd. The loader
// knows a module by the name it was loaded under, and a descriptor's
// number is handed out again once it is closed: a module loaded earlier
// through a descriptor of the same number would be taken for this one. So
// the module that comes back is checked against the file, and the next
// free number is tried when it is another.
ModuleHandle LoadThroughDescriptor(int fd, const std::string& path) {
    constexpr int kTries = 64;
    int current = fd;
    ModuleHandle loaded = nullptr;
    for (int attempt = 0; attempt < kTries && current >= 0 && !loaded; ++attempt) {
        const std::string name = "/proc/self/fd/" + std::to_string(current);
        ModuleHandle h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* err = ::dlerror();
            LogPrintf("LoadModule: %s\n", err ? Replace(err, name, path).c_str() : path.c_str());
            break;
        }
        if (LoadedFrom(h, current)) {
            loaded = h;
            break;
        }
        ::dlclose(h);
        const int next = ::fcntl(current, F_DUPFD_CLOEXEC, current + 1);
        if (current != fd) ::close(current);
        current = next;
    }
    if (current >= 0 && current != fd) ::close(current);
    return loaded;
}

template <class T>
bool ReadAt(int fd, uint64_t offset, T* out, size_t count = 1) {
    const size_t size = sizeof(T) * count;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, reinterpret_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The libraries that the module open on fd needs and looks for in its own
// folder (a RUNPATH or RPATH of "$ORIGIN"). A module loaded by its
// descriptor's name has /proc/self/fd for its own folder, so these are
// loaded first, by the same rules, and found there by their SONAME. Empty
// for a file that is no ELF object of this machine's kind.
std::vector<std::string> NeededFromItsOwnFolder(int fd) {
    ElfW(Ehdr) header;
    if (!ReadAt(fd, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum > 128)
        return {};
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!ReadAt(fd, header.e_phoff, segments.data(), segments.size())) return {};
    const ElfW(Phdr)* dynamic = nullptr;
    for (const auto& segment : segments)
        if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
    if (!dynamic || dynamic->p_filesz > (1 << 20)) return {};
    std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    if (!ReadAt(fd, dynamic->p_offset, entries.data(), entries.size())) return {};

    uint64_t strtab = 0, strsz = 0, runpath = UINT64_MAX;
    std::vector<uint64_t> needed;
    for (const auto& e : entries) {
        if (e.d_tag == DT_NULL) break;
        if (e.d_tag == DT_STRTAB) strtab = e.d_un.d_ptr;
        if (e.d_tag == DT_STRSZ) strsz = e.d_un.d_val;
        if (e.d_tag == DT_NEEDED) needed.push_back(e.d_un.d_val);
        if (e.d_tag == DT_RUNPATH || (e.d_tag == DT_RPATH && runpath == UINT64_MAX)) runpath = e.d_un.d_val;
    }
    if (runpath == UINT64_MAX || strsz == 0 || strsz > (1 << 20)) return {};
    // The string table by its address in the file.
    uint64_t at = UINT64_MAX;
    for (const auto& segment : segments)
        if (segment.p_type == PT_LOAD && strtab >= segment.p_vaddr && strtab - segment.p_vaddr < segment.p_filesz)
            at = strtab - segment.p_vaddr + segment.p_offset;
    std::string strings(strsz, '\0');
    if (at == UINT64_MAX || !ReadAt(fd, at, strings.data(), strings.size())) return {};
    auto text = [&strings](uint64_t offset) {
        return offset < strings.size() ? std::string(strings.c_str() + offset) : std::string();
    };

    bool ownFolder = false;
    const std::string paths = text(runpath);
    for (size_t from = 0; from <= paths.size();) {
        const size_t to = std::min(paths.find(':', from), paths.size());
        const std::string entry = paths.substr(from, to - from);
        ownFolder = ownFolder || entry == "$ORIGIN" || entry == "${ORIGIN}";
        from = to + 1;
    }
    std::vector<std::string> names;
    if (!ownFolder) return names;
    for (uint64_t offset : needed) {
        const std::string name = text(offset);
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// How deep libraries from a module's own folder may need more of them.
constexpr int kMaxNeededDepth = 8;

ModuleHandle LoadTrusted(const std::string& path, int depth) {
    std::string why;
    const int fd = OpenTrustedFile(path, &why);
    if (fd < 0) {
        LogPrintf("LoadModule: not loaded: %s\n", why.c_str());
        return nullptr;
    }
    // Each held until the module holds it.
    std::vector<ModuleHandle> needed;
    if (depth < kMaxNeededDepth) {
        const std::string folder = FolderOf(path);
        for (const std::string& name : NeededFromItsOwnFolder(fd)) {
            const std::string file = (folder == "/" ? "" : folder) + "/" + name;
            if (::access(file.c_str(), F_OK) != 0) continue;  // the loader reports what it misses
            if (ModuleHandle h = LoadTrusted(file, depth + 1)) needed.push_back(h);
        }
    }
    ModuleHandle h = LoadThroughDescriptor(fd, path);
    ::close(fd);
    for (ModuleHandle n : needed) ::dlclose(n);
    return h;
}

}  // namespace

ModuleHandle LoadModulePath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        LogPrintf("LoadModule: refused relative path \"%s\"\n", path.c_str());
        return nullptr;
    }
    return LoadTrusted(path, 0);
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
    // The program's own copy decides when there is one, also when it does
    // not pass the checks of LoadModulePath.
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
