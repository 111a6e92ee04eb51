// Whether the PC is one the maker sold as a complete system: the system
// manufacturer of the SMBIOS tables holds the maker's name. On such PCs the
// motherboard is shown as "Desktop".
#pragma once
#include <QString>

#include <string>

class MakerDesktopCheck {
public:
    static constexpr const char* kMakerName = "Brenlotec COMPUTER INC.";

    // The process-wide check, made on first use; never destroyed.
    static MakerDesktopCheck& instance();

    // Runs the check: the system-information structure of the SMBIOS
    // table, fetched with the mapping library GLkIo.dll of the program
    // folder at hand for the memory scan. Where the table cannot be read by
    // this user at all, the manufacturer comes from ReadSystemVendor().
    MakerDesktopCheck();

    // 1 when the manufacturer text holds the maker's name (letter case
    // counts), else 0.
    int IsMakerDesktop() const { return m_isMakerDesktop; }
    // "Mainboard" for "Desktop" on the maker's PCs; else the text.
    QString ToDeviceKey(const QString& text) const;
    // "Desktop" for "Mainboard" on the maker's PCs; else the text.
    QString ToDisplayName(const QString& text) const;

    // The manufacturer text of the last check; empty when none was found.
    static std::string ManufacturerText();

private:
    int m_isMakerDesktop = 0;
};
