// Copies of the built program folders, as the build lists them
// (ProgramFolders.h): the service with the programs it starts, and the
// desktop program with what it loads from its own folder.
#pragma once
#include <string>

namespace testsupport {

// Copies the service's folder into `to` (made when missing): from the build
// (BuildDir()), or from `from` when given, a flat copy of it.
void CopyServiceFolder(const std::string& to, const std::string& from = std::string());
// Copies the desktop program's folder from the build into `to`.
void CopyDesktopFolder(const std::string& to);

}  // namespace testsupport
