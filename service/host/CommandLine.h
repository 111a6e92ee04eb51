// The command line of LiroService: one token introduced by "-" or "/",
// compared without regard to case. The first recognised token decides; a
// line without any runs the service.
#pragma once
#include <string>
#include <vector>

namespace host {

enum class Command {
    Run,                 // no token: run the service
    RegServer,
    UnregServer,
    RegServerPerUser,
    UnregServerPerUser,
    Service,             // register as a systemd service, then as a server
    Bad,                 // an argument that is none of the tokens
};

// The arguments without the program name. An argument that is not one of
// the tokens makes the whole line bad, and `bad` names it.
Command ParseCommandLine(const std::vector<std::string>& args, std::string* bad = nullptr);

// One line naming the tokens, for a bad command line.
const char* UsageLine();

}  // namespace host
