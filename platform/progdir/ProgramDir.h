// The folder of the running program (where LastProfile.xml and the
// program's own modules live).
#pragma once
#include <string>

namespace plat {

// Absolute folder of /proc/self/exe, without a trailing slash, unless an
// override is set.
std::string ProgramDir();
// Tests point the program folder somewhere else; an empty string clears it.
void SetProgramDirOverride(const std::string& dir);

}  // namespace plat
