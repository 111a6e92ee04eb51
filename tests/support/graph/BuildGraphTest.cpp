// The build graph of this build folder: every test program that starts the
// service or the desktop program is built with everything that program
// starts and loads, as the build lists them (programs.list), so that a
// build of that test program alone can run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// What ninja prints for the query in the build folder, line by line;
// empty when it could not run.
std::vector<std::string> Ninja(const std::vector<std::string>& query) {
    testsupport::TempDir out;
    const std::string file = out.File("out.txt");
    std::vector<std::string> args = {"ninja", "-C", testsupport::BuildDir()};
    args.insert(args.end(), query.begin(), query.end());
    if (testsupport::RunProgram(args, file) != 0) return {};
    std::vector<std::string> lines;
    std::istringstream text(testsupport::ReadFile(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Every file that building the target builds or reads: the nodes of its
// graph ('"0x..." [label="bin/LiroService"]'), through the custom targets
// too.
std::set<std::string> BuiltWith(const std::string& target) {
    std::set<std::string> files;
    const std::string label = " [label=\"";
    for (const std::string& line : Ninja({"-t", "graph", target})) {
        const size_t at = line.find(label);
        if (line.rfind("\"0x", 0) != 0 || at == std::string::npos || line.size() < at + label.size() + 2) continue;
        const std::string rest = line.substr(at + label.size());
        const size_t end = rest.find('"');
        if (end != std::string::npos) files.insert(rest.substr(0, end));
    }
    return files;
}

// programs.list: the files of each folder.
std::map<std::string, std::vector<std::string>> ProgramFolders() {
    std::map<std::string, std::vector<std::string>> folders;
    std::istringstream text(testsupport::ReadFile(testsupport::BuildDir() + "/programs.list"));
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) folders[line.substr(0, blank)].push_back(line.substr(blank + 1));
    }
    return folders;
}

TEST(BuildGraph, WhatStartsAProgramIsBuiltWithWhatThatProgramStartsAndLoads) {
    if (!fs::exists(testsupport::BuildDir() + "/build.ninja")) GTEST_SKIP() << "not a Ninja build";
    auto folders = ProgramFolders();
    ASSERT_FALSE(folders["service"].empty()) << "programs.list names no service folder";
    ASSERT_FALSE(folders["system"].empty()) << "programs.list names no system folder";

    // The programs a test starts, each with what it needs beside it and in
    // the system folder.
    struct Started {
        const char* program;
        const char* folder;
    } const started[] = {{"bin/LiroService", "service"}, {"bin/Liro", "desktop"}};

    std::vector<std::string> programs;
    for (const std::string& line : Ninja({"-t", "targets", "all"})) {
        // "tests/NAME: CXX_EXECUTABLE_LINKER__NAME_CONFIG"
        const size_t colon = line.find(": CXX_EXECUTABLE_LINKER");
        if (line.rfind("tests/", 0) == 0 && colon != std::string::npos && line.find('/', 6) > colon)
            programs.push_back(line.substr(0, colon));
    }
    ASSERT_FALSE(programs.empty()) << "ninja lists no test program";

    int starters = 0;
    for (const std::string& program : programs) {
        const std::set<std::string> built = BuiltWith(program);
        for (const Started& s : started) {
            if (!built.count(s.program)) continue;
            ++starters;
            std::vector<std::string> missing;
            for (const char* folder : {s.folder, "system"})
                for (const std::string& file : folders[folder])
                    if (!built.count(file)) missing.push_back(file);
            EXPECT_TRUE(missing.empty()) << program << " starts " << s.program << " but is built without "
                                         << ::testing::PrintToString(missing);
        }
    }
    // The service's and the desktop program's own tests start them.
    EXPECT_GT(starters, 1);
}

}  // namespace
