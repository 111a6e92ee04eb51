// Loading of modules by name. A Windows-style name "Foo.dll" or "Foo" is the
// file "Foo.so" in the folder the caller names; nothing is ever searched for
// on a library path. Every module is opened first and checked on its
// descriptor (OpenTrustedFile), then loaded through that descriptor.
#pragma once
#include <string>

// Calling-convention words of the original interfaces carry no meaning here.
#define WINAPI
#define __stdcall
#define __cdecl

namespace plat {

enum class ModuleFolder {
    Program,  // the folder of the running program
    System,   // LIRO_SYSTEM_DIR, or the installed library folder
    Working,  // the current working directory (".\\Foo.dll" names)
};

using ModuleHandle = void*;

// The folder that ModuleFolder::System stands for.
std::string SystemDir();

// Absolute path of the file for a module name, or "" when the name is not a
// plain file name (it holds a folder part, is empty, or climbs with "..").
// A leading ".\\" or "./" selects the working directory whatever is asked.
std::string ModulePath(const std::string& name, ModuleFolder folder);

// dlopen(RTLD_NOW | RTLD_LOCAL) of ModulePath; null when the name is not a
// plain file name, the file does not pass OpenTrustedFile or does not
// load. The reason, naming the file, goes to the log.
ModuleHandle LoadModule(const std::string& name, ModuleFolder folder);
// A library that comes with the system: the program folder's copy when
// there is one, else the system directory's. Never the working directory:
// a name that starts with ".\\" or "./" loads nothing.
ModuleHandle LoadProgramOrSystemModule(const std::string& name);
// Loads an absolute path as it is, through the descriptor that
// OpenTrustedFile gives (dlopen of /proc/self/fd/N; the descriptor is
// closed once loaded); null for a relative path. The libraries it needs
// from its own folder (RUNPATH "$ORIGIN") are loaded first in the same way,
// and must have a SONAME by which the loader then finds them.
ModuleHandle LoadModulePath(const std::string& absolutePath);
// Null for a null handle or a missing export. Only the module's own exports
// count, not those of the libraries it links against.
void* GetProc(ModuleHandle module, const char* exportName);
void FreeModule(ModuleHandle module);

template <class Fn>
Fn GetProcAs(ModuleHandle module, const char* exportName) {
    return reinterpret_cast<Fn>(GetProc(module, exportName));
}

}  // namespace plat
