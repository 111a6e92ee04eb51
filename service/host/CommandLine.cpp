/*
 * Turns the arguments into one Command by matching each against kTokens. The first match is kept,
 * but the scan runs to the end, so a later stray argument still spoils the line: "-Service
 * -RegServer" gives Service, "-Service x" gives Bad.
 */
#include "CommandLine.h"

#include <strings.h>

namespace host {
namespace {

struct Token {
    const char* text;
    Command command;
};
constexpr Token kTokens[] = {
    {"RegServer", Command::RegServer},
    {"UnregServer", Command::UnregServer},
    {"RegServerPerUser", Command::RegServerPerUser},
    {"UnregServerPerUser", Command::UnregServerPerUser},
    {"Service", Command::Service},
};

bool Recognise(const std::string& arg, Command* out) {
    // A lone "-" or an empty argument is refused here, before its first character is looked at.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
    const char* word = arg.c_str() + 1;
    for (const Token& t : kTokens) {
        if (::strcasecmp(word, t.text) == 0) {
            *out = t.command;
            return true;
        }
    }
    return false;
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& args, std::string* bad) {
    Command first = Command::Run;
    bool found = false;
    for (const std::string& arg : args) {
        Command c;
        if (!Recognise(arg, &c)) {
            if (bad) *bad = arg;
            return Command::Bad;
        }
        if (!found) {
            first = c;
            found = true;
        }
    }
    return first;
}

const char* UsageLine() {
    return "usage: LiroService [-RegServer | -UnregServer | -RegServerPerUser | -UnregServerPerUser | -Service]";
}

}  // namespace host
