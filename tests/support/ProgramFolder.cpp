/*
 * Copies the files named in the build's lists into one flat folder, replacing files already there;
 * a file that cannot be copied throws.
 */
#include "ProgramFolder.h"

#include <filesystem>

#include "ProgramFolders.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

template <class List>
void CopyFolder(const List& files, const std::string& to, const std::string& from) {
    fs::create_directories(to);
    for (const char* path : files) {
        const fs::path name = fs::path(path).filename();
        // Listed paths are relative to the build folder, but a given `from` is flat, so only the
        // file name is looked up there.
        const fs::path source = from.empty() ? fs::path(BuildDir()) / path : fs::path(from) / name;
        fs::copy_file(source, fs::path(to) / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace

void CopyServiceFolder(const std::string& to, const std::string& from) {
    CopyFolder(liro_build::kServiceFolder, to, from);
}

void CopyDesktopFolder(const std::string& to) { CopyFolder(liro_build::kDesktopFolder, to, std::string()); }

}  // namespace testsupport
