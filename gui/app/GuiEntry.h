// What the desktop program does before its main window takes over: the
// program folder, the skin and the command-line options.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// The folder of the running program, ending in "/".
std::string ProgramFolder();

// The skin for a PC: "kyv.rcc" on the maker's own PCs and for board type 0,
// "ulvan.rcc" for board type 1, "yb.rcc" for every other board type,
// including -1 (not determined). The board type is asked only when the PC
// is not the maker's.
const char* SkinFileFor(int isMakerDesktop, const std::function<int()>& boardType);
// SkinFileFor with the process-wide maker check and board-type probe
// (created here on first use).
const char* ChooseSkinFile();
// Registers folder + file as a resource file with an empty map root. A
// missing or unreadable file leaves the program without the skin: false.
bool RegisterSkin(const std::string& folder, const std::string& file);

// The options capXml and statusXml, written -capXml or --capXml.
struct LiroOptions {
    bool capXml = false;
    bool statusXml = false;
};
// Parses arguments (the first one is the program); false with the parser's
// error text for an option it does not know.
bool ParseOptions(const QStringList& arguments, LiroOptions* options, QString* error);
// As ParseOptions, but an unknown option ends the program through the
// parser's standard error report (exit code 1).
LiroOptions ProcessOptions(const QStringList& arguments);
