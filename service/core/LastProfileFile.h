// LastProfile.xml, next to the service executable: the last profile of
// every device, readable by its owner only. Loads and saves whole
// documents.
#pragma once
#include <functional>
#include <string>

#include "XmlHelper.h"

class LastProfileFile {
public:
    // The process-wide store, created on first use; never deleted.
    static LastProfileFile* Instance();

    // Program folder followed by "LastProfile.xml".
    std::wstring GetPath() const;
    // Releases what the holder had, then loads the file without creating
    // it. False when the file is missing or not a profile document. False
    // too when it does not pass plat::OpenTrustedFile; then a file that is
    // itself at fault is renamed aside, content and owner as they were, to
    // "LastProfile.xml.refused-owner" (another user's), ".refused-mode"
    // (others may write it) or ".refused-type" (a link or no regular file),
    // numbered ".1", ".2"... after one that is there already, with one log
    // line, so that the service starts from the defaults and its saves
    // replace nothing of it. A refusal that leaves the file in place (its
    // folder is at fault) is logged once, not at every load.
    bool Load(XmlDoc& doc);
    // Writes the whole document to a temporary file in the same folder,
    // syncs it and renames it over the old file, so that a reader (or the
    // next start after a crash) sees either the old or the new file whole.
    // When any write, the sync or the close fails (a full disk), the
    // temporary file is removed, the old file stays and the result is false.
    bool Save(const XmlDoc& doc);
    // Removes the temporary files that a writer killed during Save left
    // next to the file; one that is not this user's stays, with a log line.
    // Done when the store is created, at start-up.
    void RemoveLeftoverTemporaries();

    // Test seam: called with the temporary file's path once it is complete
    // and synced, right before it replaces the old file. Empty to clear.
    static void SetBeforeReplaceHookForTesting(std::function<void(const std::string& tempPath)> hook);

private:
    LastProfileFile() = default;
    void Refuse(const std::string& path, const std::string& why);
};
