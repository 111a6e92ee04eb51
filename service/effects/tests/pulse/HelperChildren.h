// The child processes of a test, to find the capture helper among them.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace capturetests {

// The children of this process: their ids and programs, as their
// /proc/<pid>/exe names them.
std::vector<std::pair<int, std::string>> Children();
std::vector<std::string> ChildPrograms();
// The capture helper among this process's children, else 0.
int HelperPid();

}  // namespace capturetests
