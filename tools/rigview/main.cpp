// rigview: shows what the virtual rig holds.
//   rigview [--json] [--color=auto|always|never] [rig file]
// The rig file defaults to LIRO_RIG; LIRO_RIG_STATE overrides its state
// folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "RigView.h"

// Options and the rig file may come in any order, and a repeated option overrides the earlier one.
// Exit status 2 means the command line or environment gave no usable request, 1 that loading or
// rendering threw.
int main(int argc, char** argv) {
    bool asJson = false;
    std::string colour = "auto", file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            asJson = true;
        } else if (a.rfind("--color=", 0) == 0) {
            // 8 is the length of "--color=", so "--color=never" leaves "never"; "--color=" leaves
            // an empty string, which the check after the loop rejects.
            colour = a.substr(8);
        } else if (a == "--color") {
            colour = "always";
        } else if (a == "-h" || a == "--help") {
            std::cout << "usage: rigview [--json] [--color=auto|always|never] [rig file]\n"
                         "The rig file defaults to LIRO_RIG; LIRO_RIG_STATE names another state folder.\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "rigview: unknown option " << a << "\n";
            return 2;
        } else if (file.empty()) {
            // An empty argument also lands here and leaves file empty, so LIRO_RIG is still
            // consulted.
            file = a;
        } else {
            std::cerr << "rigview: one rig file only\n";
            return 2;
        }
    }
    if (colour != "auto" && colour != "always" && colour != "never") {
        std::cerr << "rigview: --color takes auto, always or never\n";
        return 2;
    }
    if (file.empty()) {
        const char* env = std::getenv("LIRO_RIG");
        if (!env || !*env) {
            std::cerr << "rigview: no rig file (give one or set LIRO_RIG)\n";
            return 2;
        }
        file = env;
    }
    try {
        const rigview::json d = rigview::DescribeRig(file);
        if (asJson) {
            std::cout << d.dump(2) << "\n";
        } else {
            // "always" skips both tests. Under "auto", NO_COLOR turns colour off by merely being
            // set, even to an empty value, and piped output stays plain.
            const bool useColour =
                colour == "always" || (colour == "auto" && isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR"));
            std::cout << rigview::RenderText(d, useColour);
        }
    } catch (const std::exception& e) {
        std::cerr << "rigview: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
