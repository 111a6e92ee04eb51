/*
 * Creates and deletes temporary folders, and gives tests whole-file reads and writes and the
 * folders to work from, where an environment variable goes before the compiled-in default.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "liro-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string BuildDir() {
    const char* d = std::getenv("LIRO_BUILD_DIR");
    // A variable set to "" still counts as set.
    return d ? d : LIRO_BUILD_DIR_DEFAULT;
}

std::string SourceDir() {
    const char* d = std::getenv("LIRO_SOURCE_DIR");
    return d ? d : LIRO_SOURCE_DIR_DEFAULT;
}

}  // namespace testsupport
