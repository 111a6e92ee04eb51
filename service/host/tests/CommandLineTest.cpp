#include <gtest/gtest.h>

#include "CommandLine.h"

using host::Command;
using host::ParseCommandLine;

TEST(CommandLine, TokensAndTheirForms) {
    struct Case {
        std::vector<std::string> args;
        Command expected;
    } cases[] = {
        {{}, Command::Run},
        {{"-RegServer"}, Command::RegServer},
        {{"/regserver"}, Command::RegServer},
        {{"-UNREGSERVER"}, Command::UnregServer},
        {{"/RegServerPerUser"}, Command::RegServerPerUser},
        {{"-unregserverperuser"}, Command::UnregServerPerUser},
        {{"-Service"}, Command::Service},
        {{"/sErViCe"}, Command::Service},
        // The first recognised token decides.
        {{"-Service", "-UnregServer"}, Command::Service},
        {{"/UnregServer", "-RegServer"}, Command::UnregServer},
        // Anything else makes the line bad.
        {{"RegServer"}, Command::Bad},
        {{"--RegServer"}, Command::Bad},
        {{"-RegServe"}, Command::Bad},
        {{"-"}, Command::Bad},
        {{""}, Command::Bad},
        {{"-RegServer", "extra"}, Command::Bad},
        {{"-Embedding"}, Command::Bad},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(ParseCommandLine(c.args), c.expected) << joined;
    }
}

TEST(CommandLine, BadArgumentIsNamed) {
    std::string bad;
    EXPECT_EQ(ParseCommandLine({"-Service", "/nonsense"}, &bad), Command::Bad);
    EXPECT_EQ(bad, "/nonsense");
    EXPECT_NE(std::string(host::UsageLine()).find("-RegServer"), std::string::npos);
}
