/*
 * Works out which skin file fits the PC, registers it from the program's folder, and reads the two
 * command-line switches. Both parsing functions share one parser setup and one reader, so they
 * accept the same options and differ only in how an error is reported.
 */
#include "GuiEntry.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QResource>

#include "MBVBUType.h"
#include "MakerDesktopCheck.h"
#include "progdir/ProgramDir.h"

std::string ProgramFolder() {
    std::string folder = plat::ProgramDir();
    // RegisterSkin joins folder and file without adding a slash, so the folder has to end in one.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

const char* SkinFileFor(int isMakerDesktop, const std::function<int()>& boardType) {
    if (isMakerDesktop == 1) return "kyv.rcc";
    switch (boardType()) {
        case 0: return "kyv.rcc";
        case 1: return "ulvan.rcc";
        default: return "yb.rcc";
    }
}

const char* ChooseSkinFile() {
    return SkinFileFor(MakerDesktopCheck::instance().IsMakerDesktop(),
                       [] { return MBVBUType::instance().GetBoardType(); });
}

bool RegisterSkin(const std::string& folder, const std::string& file) {
    return QResource::registerResource(QString::fromStdString(folder + file));
}

namespace {

void SetUpParser(QCommandLineParser* parser) {
    // Without this mode Qt would read -capXml as a row of one-letter options.
    parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser->addOption(QCommandLineOption(QStringLiteral("capXml")));
    parser->addOption(QCommandLineOption(QStringLiteral("statusXml")));
}

LiroOptions Read(const QCommandLineParser& parser) {
    LiroOptions options;
    options.capXml = parser.isSet(QStringLiteral("capXml"));
    options.statusXml = parser.isSet(QStringLiteral("statusXml"));
    return options;
}

}  // namespace

bool ParseOptions(const QStringList& arguments, LiroOptions* options, QString* error) {
    QCommandLineParser parser;
    SetUpParser(&parser);
    if (!parser.parse(arguments)) {
        // On failure only the error text is written; the caller's options keep their old values.
        if (error) *error = parser.errorText();
        return false;
    }
    if (options) *options = Read(parser);
    return true;
}

LiroOptions ProcessOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    SetUpParser(&parser);
    parser.process(arguments);
    return Read(parser);
}
