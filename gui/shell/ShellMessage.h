// A message for the user of the desktop program: a message box with an OK
// button once the application object exists, a log line before that.
#pragma once
#include <string>

void ShowShellMessage(const std::string& text, const std::string& caption);
