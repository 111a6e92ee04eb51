// Reading of INI files as the desktop program's language files need it:
// sections and keys match without regard to letter case, keys and values
// are trimmed of surrounding blanks, a missing file, section or key gives
// the default, and the first match wins. Lines starting with ';' are
// comments. A file is UTF-8, or UTF-16 (either byte order) when it starts
// with the byte-order mark; a UTF-8 byte-order mark is skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The value cut to bufferChars - 1 characters, as a fixed buffer of that
// many characters with its terminating zero would hold it (empty for a
// buffer of 0). The file is read anew for each call.
std::wstring ReadProfileString(const std::string& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue, size_t bufferChars);

// The same with UTF-8 texts; the result is cut to bufferBytes - 1 bytes,
// never inside a character.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferBytes);

class IniFile {
public:
    static constexpr int32_t kInitialBufferSize = 128;

    // Stores the path and makes the value buffer.
    void Open(const std::string& path);
    // The whole value: the buffer grows until the value fits.
    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue);
    // Forgets the path and frees the buffer. Nothing is cached between
    // reads, so there is nothing to flush.
    void Close();

    const std::string& Path() const { return m_path; }
    int32_t BufferSize() const { return m_bufferSize; }

private:
    std::string m_path;
    std::vector<char> m_buffer;
    int32_t m_bufferSize = 0;
};
