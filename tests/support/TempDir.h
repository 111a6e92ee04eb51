// A fresh folder under the system temp folder, removed with its contents
// when the object goes away.
#pragma once
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Reads a whole file; "" when it does not exist.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// The build folder (LIRO_BUILD_DIR, set by CTest) and source folder.
std::string BuildDir();
std::string SourceDir();

}  // namespace testsupport
