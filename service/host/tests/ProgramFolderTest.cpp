// The program's folder is shared with a local user: root-owned, writable by
// all, sticky, as /tmp. That user drops a library named like the mouse
// protocol library and a script named like the GPU server into it. The
// service loads and runs neither; the same files placed by root in a folder
// of root's alone are loaded and run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ChildProcess.h"
#include "Eventually.h"
#include "GpuServerProcess.h"
#include "TempDir.h"
#include "log/Log.h"
#include "module/Module.h"
#include "progdir/ProgramDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLibrary = "KyvNewmouseProtocol";

// Puts the planted library and the script into folder; the script notes
// each run in `ran`.
bool Drop(const std::string& folder, const std::string& ran) {
    std::error_code ec;
    fs::copy_file(LIRO_PLANTED_MODULE, folder + "/" + kLibrary + ".so", ec);
    if (ec) return false;
    const std::string script = folder + "/LiroGpuDllServer";
    testsupport::WriteFile(script, "#!/bin/sh\nid -u >>" + ran + "\n");
    return ::chmod(script.c_str(), 0755) == 0;
}

class ProgramFolderThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
        ::chmod(m_tmp.Path().c_str(), 0755);
        ::setenv("LIRO_PLANTED_MARKER", m_tmp.File("shared/loaded").c_str(), 1);
    }
    void TearDown() override {
        plat::SetProgramDirOverride("");
        ::unsetenv("LIRO_PLANTED_MARKER");
    }
    testsupport::TempDir m_tmp;
};

}  // namespace

TEST_F(ProgramFolderThreads, WhatAnotherUserDropsIntoASharedFolderIsNeitherLoadedNorRun) {
    const std::string shared = fs::canonical(m_tmp.Path()).string() + "/shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string ran = shared + "/ran";
    testsupport::ChildProcess nobody([&] { return testsupport::BecomeNobody() && Drop(shared, ran) ? 0 : 1; });
    ASSERT_EQ(nobody.Wait(), 0);

    plat::SetProgramDirOverride(shared);
    plat::CapturingLogSink log;
    EXPECT_EQ(plat::LoadProgramOrSystemModule(std::string(kLibrary) + ".dll"), nullptr);
    host::GpuServerProcess server;
    EXPECT_FALSE(server.Start(shared + "/LiroGpuDllServer"));
    EXPECT_FALSE(fs::exists(shared + "/loaded")) << "the library was loaded";
    EXPECT_FALSE(fs::exists(ran)) << "the script ran as " << testsupport::ReadFile(ran);
    for (const std::string& file : {shared + "/" + kLibrary + ".so", shared + "/LiroGpuDllServer"})
        EXPECT_TRUE(log.Contains(file + ": others may write to " + shared + ", sticky or not"))
            << file << "\n" << ::testing::PrintToString(log.Lines());
}

// The same files, placed by root in a folder only root may write.
TEST_F(ProgramFolderThreads, TheSameFilesInAFolderOfRootsAreLoadedAndRun) {
    const std::string own = fs::canonical(m_tmp.Path()).string() + "/own";
    fs::create_directory(own);
    ::chmod(own.c_str(), 0755);
    const std::string ran = own + "/ran";
    ASSERT_TRUE(Drop(own, ran));
    ::setenv("LIRO_PLANTED_MARKER", (own + "/loaded").c_str(), 1);

    plat::SetProgramDirOverride(own);
    plat::ModuleHandle library = plat::LoadProgramOrSystemModule(std::string(kLibrary) + ".dll");
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(testsupport::ReadFile(own + "/loaded"), "loaded\n");
    plat::FreeModule(library);
    host::GpuServerProcess server;
    ASSERT_TRUE(server.Start(own + "/LiroGpuDllServer"));
    EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(ran); }, std::chrono::seconds(10),
                                        std::chrono::milliseconds(10)));
}
