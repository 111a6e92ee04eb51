#include "module/Module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "TempDir.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

namespace fs = std::filesystem;
using AnswerFn = int (*)();

// A scratch program folder, system folder and working directory, each able
// to hold copies of the test module. Restores the program folder,
// LIRO_SYSTEM_DIR and the working directory afterwards.
class ModuleFolders : public ::testing::Test {
protected:
    void SetUp() override {
        program = m_tmp.Path() + "/program";
        system = m_tmp.Path() + "/system";
        working = m_tmp.Path() + "/working";
        for (const auto& d : {program, system, working}) fs::create_directories(d);
        plat::SetProgramDirOverride(program);
        if (const char* s = std::getenv("LIRO_SYSTEM_DIR")) m_savedSystem = s;
        ::setenv("LIRO_SYSTEM_DIR", system.c_str(), 1);
        m_savedCwd = fs::current_path();
        fs::current_path(working);
    }
    void TearDown() override {
        fs::current_path(m_savedCwd);
        if (m_savedSystem)
            ::setenv("LIRO_SYSTEM_DIR", m_savedSystem->c_str(), 1);
        else
            ::unsetenv("LIRO_SYSTEM_DIR");
        plat::SetProgramDirOverride("");
    }

    // Puts a copy of the test module at dir/file.
    static std::string Place(const std::string& dir, const std::string& file) {
        fs::create_directories(dir);
        std::string path = dir + "/" + file;
        fs::copy_file(LIRO_TEST_MODULE_FILE, path, fs::copy_options::overwrite_existing);
        return path;
    }

    // The file a loaded export came from, as the process's mappings name
    // it (the loader knows it only by its descriptor's name).
    static std::string FileOf(void* proc) {
        const auto at = reinterpret_cast<uintptr_t>(proc);
        std::ifstream maps("/proc/self/maps");
        for (std::string line; proc && std::getline(maps, line);) {
            uintptr_t start = 0, end = 0;
            if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2 || at < start || at >= end)
                continue;
            const size_t slash = line.find('/');
            return slash == std::string::npos ? std::string() : fs::canonical(line.substr(slash)).string();
        }
        return {};
    }

    std::string program, system, working;

private:
    testsupport::TempDir m_tmp;
    std::optional<std::string> m_savedSystem;
    fs::path m_savedCwd;
};

TEST_F(ModuleFolders, WindowsNamesMapToSharedObjectFiles) {
    struct Case {
        const char* name;
        plat::ModuleFolder folder;
        std::string expected;
    };
    const Case cases[] = {
        {"Foo.dll", plat::ModuleFolder::Program, program + "/Foo.so"},
        {"Foo", plat::ModuleFolder::Program, program + "/Foo.so"},
        {"FOO.DLL", plat::ModuleFolder::Program, program + "/FOO.so"},
        {"Foo.so", plat::ModuleFolder::Program, program + "/Foo.so"},
        {"Foo.dll", plat::ModuleFolder::System, system + "/Foo.so"},
        {"Foo.dll", plat::ModuleFolder::Working, fs::canonical(working).string() + "/Foo.so"},
        {".\\Foo.dll", plat::ModuleFolder::Program, fs::canonical(working).string() + "/Foo.so"},
        {"./Foo", plat::ModuleFolder::System, fs::canonical(working).string() + "/Foo.so"},
        // Anything but a plain file name is refused.
        {"", plat::ModuleFolder::Program, ""},
        {".", plat::ModuleFolder::Program, ""},
        {"..", plat::ModuleFolder::Program, ""},
        {".\\", plat::ModuleFolder::Program, ""},
        {"..\\Foo.dll", plat::ModuleFolder::Program, ""},
        {"../Foo.dll", plat::ModuleFolder::Program, ""},
        {".\\..\\Foo.dll", plat::ModuleFolder::Program, ""},
        {"sub\\Foo.dll", plat::ModuleFolder::Program, ""},
        {"sub/Foo.dll", plat::ModuleFolder::Program, ""},
        {"/usr/lib/Foo.so", plat::ModuleFolder::Program, ""},
        {"C:\\Windows\\System32\\Foo.dll", plat::ModuleFolder::System, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ModulePath(c.name, c.folder), c.expected) << c.name;
}

TEST_F(ModuleFolders, SystemFolderComesFromTheEnvironment) {
    EXPECT_EQ(plat::SystemDir(), system);
    ::unsetenv("LIRO_SYSTEM_DIR");
    EXPECT_EQ(plat::SystemDir(), "/usr/lib/liro");
    // A relative system folder would make every load depend on the working
    // directory; it is refused.
    ::setenv("LIRO_SYSTEM_DIR", "relative/dir", 1);
    EXPECT_EQ(plat::ModulePath("Foo.dll", plat::ModuleFolder::System), "");
}

TEST_F(ModuleFolders, LoadsFromTheFolderTheCallerNames) {
    // One copy per folder, all under the same name.
    std::string inProgram = Place(program, "Probe.so");
    std::string inSystem = Place(system, "Probe.so");
    std::string inWorking = Place(working, "Probe.so");
    struct Case {
        const char* name;
        plat::ModuleFolder folder;
        std::string file;
    };
    const Case cases[] = {
        {"Probe.dll", plat::ModuleFolder::Program, inProgram},
        {"Probe", plat::ModuleFolder::Program, inProgram},
        {"Probe.dll", plat::ModuleFolder::System, inSystem},
        {".\\Probe.dll", plat::ModuleFolder::Program, inWorking},
        {".\\Probe", plat::ModuleFolder::System, inWorking},
    };
    for (const auto& c : cases) {
        plat::ModuleHandle h = plat::LoadModule(c.name, c.folder);
        ASSERT_NE(h, nullptr) << c.name;
        auto answer = plat::GetProcAs<AnswerFn>(h, "LiroTestModuleAnswer");
        ASSERT_NE(answer, nullptr) << c.name;
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(FileOf(reinterpret_cast<void*>(answer)), fs::canonical(c.file).string()) << c.name;
        plat::FreeModule(h);
    }
}

// The program's own copy of a library wins, else the installed one is
// taken; a copy in the working directory never is, not even when the name
// asks for it.
TEST_F(ModuleFolders, ASystemLibraryComesFromTheProgramOrTheSystemFolder) {
    struct Case {
        const char* name;
        bool inProgram, inSystem;
        const std::string& from;  // "" when nothing loads
        const char* prefix = "";
    };
    const std::string none;
    const Case cases[] = {
        {"Everywhere", true, true, program},
        {"Installed", false, true, system},
        {"OnlyHere", false, false, none},
        {"AskedHere", true, true, none, ".\\"},
        {"AskedHereToo", true, true, none, "./"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(c.name) + ".so";
        Place(working, file);
        if (c.inProgram) Place(program, file);
        if (c.inSystem) Place(system, file);
        plat::CapturingLogSink log;
        plat::ModuleHandle h = plat::LoadProgramOrSystemModule(c.prefix + std::string(c.name) + ".dll");
        if (c.from.empty()) {
            EXPECT_EQ(h, nullptr) << c.name;
            if (*c.prefix) {
                EXPECT_TRUE(log.Contains("names the working directory")) << c.name;
            }
            continue;
        }
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(FileOf(plat::GetProc(h, "LiroTestModuleAnswer")), fs::canonical(c.from + "/" + file).string())
            << c.name;
        plat::FreeModule(h);
    }
}

TEST_F(ModuleFolders, OnlyTheModulesOwnExportsAreFound) {
    Place(program, "Probe.so");
    plat::ModuleHandle h = plat::LoadModule("Probe.dll", plat::ModuleFolder::Program);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(plat::GetProc(h, "LiroTestModuleAnswer"), nullptr);
    EXPECT_EQ(plat::GetProc(h, "NoSuchExport"), nullptr);
    EXPECT_EQ(plat::GetProc(h, nullptr), nullptr);
    // The module calls strlen, so libc is among its dependencies; dlsym on
    // the handle would find it there.
    EXPECT_EQ(plat::GetProc(h, "strlen"), nullptr);
    plat::FreeModule(h);
    EXPECT_EQ(plat::GetProc(nullptr, "LiroTestModuleAnswer"), nullptr);
    plat::FreeModule(nullptr);  // no effect
}

TEST_F(ModuleFolders, MissingFilesAndOtherNamesDoNotLoad) {
    // Files that exist, but only a search or a folder part would reach them.
    Place(program + "/sub", "Probe.so");
    Place(fs::path(program).parent_path().string(), "Climb.so");
    plat::CapturingLogSink log;
    const char* names[] = {
        "Missing.dll",     // no such file in the program folder
        "libc.so.6",       // a bare library name that dlopen would search for
        "libc",            //
        "sub\\Probe.dll",  // folder part
        "sub/Probe.dll",   //
        "..\\Climb.dll",   // climbs out of the folder
        "../Climb",        //
    };
    for (const char* name : names)
        EXPECT_EQ(plat::LoadModule(name, plat::ModuleFolder::Program), nullptr) << name;
    EXPECT_TRUE(log.Contains("Missing.so"));
    EXPECT_TRUE(log.Contains("\"sub\\Probe.dll\" is not a plain module name"));
    // A relative path is never handed to dlopen, which would search for it.
    EXPECT_EQ(plat::LoadModulePath("libc.so.6"), nullptr);
    EXPECT_EQ(plat::LoadModulePath(""), nullptr);
    plat::ModuleHandle h = plat::LoadModulePath(LIRO_TEST_MODULE_FILE);
    EXPECT_NE(h, nullptr);
    plat::FreeModule(h);
}

// The loader knows a module by the name it was loaded under, and every
// module goes by its descriptor's name, /proc/self/fd/N, whose number comes
// round again once the descriptor is closed. A second module loaded while
// the first stays is itself, not the first again.
TEST_F(ModuleFolders, ModulesLoadedOneAfterAnotherAreEachTheirOwn) {
    const std::string first = Place(program, "First.so");
    const std::string second = program + "/Second.so";
    fs::copy_file(std::string(LIRO_TEST_RIG_DIR) + "/good/LiroRig.so", second);
    plat::ModuleHandle a = plat::LoadModulePath(first);
    ASSERT_NE(a, nullptr);
    plat::ModuleHandle b = plat::LoadModulePath(second);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::GetProc(b, "LiroTestModuleAnswer"), nullptr) << "the second load gave the first module";
    // The same file again is the module that is loaded already.
    plat::ModuleHandle again = plat::LoadModulePath(first);
    EXPECT_EQ(again, a);
    EXPECT_EQ(FileOf(plat::GetProc(a, "LiroTestModuleAnswer")), fs::canonical(first).string());
    for (plat::ModuleHandle h : {again, b, a}) plat::FreeModule(h);
}

// A module that another user could have changed or put there is not
// loaded, whichever way it is asked for; the log names the file and why.
TEST_F(ModuleFolders, AModuleOthersMayWriteIsRefusedWithTheReason) {
    const std::string file = Place(program, "Open.so");
    ::chmod(file.c_str(), 0666);
    Place(system, "Open.so");
    plat::CapturingLogSink log;
    EXPECT_EQ(plat::LoadModule("Open.dll", plat::ModuleFolder::Program), nullptr);
    EXPECT_EQ(plat::LoadModulePath(file), nullptr);
    // The program's copy decides: the installed one is not taken instead.
    EXPECT_EQ(plat::LoadProgramOrSystemModule("Open.dll"), nullptr);
    EXPECT_TRUE(log.Contains("LoadModule: not loaded: others may write to " + file)) << ::testing::PrintToString(log.Lines());
}

// A module that needs a library from its own folder: the loader knows the
// module only by its descriptor's name, so it does not find that folder by
// itself. The library is loaded first, and checked as every module is.
TEST_F(ModuleFolders, ALibraryAModuleNeedsFromItsFolderIsCheckedAsItIs) {
    for (const char* file : {"LiroTestNeeding.so", "LiroTestNeeded.so"})
        fs::copy_file(std::string(LIRO_TEST_NEEDING_DIR) + "/" + file, program + "/" + file);
    plat::ModuleHandle h = plat::LoadModule("LiroTestNeeding.dll", plat::ModuleFolder::Program);
    ASSERT_NE(h, nullptr);
    auto answer = plat::GetProcAs<AnswerFn>(h, "LiroTestNeedingAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    plat::FreeModule(h);

    const std::string needed = program + "/LiroTestNeeded.so";
    ::chmod(needed.c_str(), 0666);
    plat::CapturingLogSink log;
    EXPECT_EQ(plat::LoadModule("LiroTestNeeding.dll", plat::ModuleFolder::Program), nullptr);
    EXPECT_TRUE(log.Contains("LoadModule: not loaded: others may write to " + needed))
        << ::testing::PrintToString(log.Lines());
}

}  // namespace
