// The crash-report kit. An application hands it its record and its handler
// settings once (InitCrashRpt), may add information and files to a report
// while it runs, and asks before it exits whether the kit is done
// (IsReadyToExit). This kit collects what it is given but sends nothing:
// there is nowhere to send a report to, so SendReport answers 0 and the kit
// is always ready to exit.
//
// Built with LIRO_CRASHRPT_NEVER_READY it never becomes ready to exit; with
// LIRO_CRASHRPT_INCOMPLETE it lacks GetVersionFromFile; with
// LIRO_CRASHRPT_MARKING it creates the file that LIRO_CRASHRPT_LOADED_MARK
// names when it is loaded. These are for tests.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#define CRASHRPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The application record, format 36.
struct AppRecord {
    uint32_t size;
    const char* appId;    // a GUID in text form, 36 characters
    const char* prefix;   // may be null
    const char* appName;
    const char* company;
    uint16_t version[4];  // the first one must be set
};
constexpr uint32_t kAppRecordFormat = 36;

// The handler settings, 56 bytes: field 0 is the size, field 2 the handler
// kind (1: the kit's own handlers in this process). The rest is reserved and
// must be zero.
struct HandlerRecord {
    uint32_t field[14];
};
static_assert(sizeof(HandlerRecord) == 56);
constexpr uint32_t kHandlerRecordSize = 56;

struct Kit {
    std::mutex mutex;
    bool installed = false;
    std::string appId;
    std::string appName;
    std::string customInfo;
    std::map<std::string, std::string> userInfo;
    std::set<std::string> files;
};

Kit& TheKit() {
    static Kit kit;
    return kit;
}

bool IsGuidText(const char* text) {
    if (!text || std::strlen(text) != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool IsText(const char* text) { return text && *text; }

#ifdef LIRO_CRASHRPT_MARKING
__attribute__((constructor)) void LeaveMark() {
    const char* mark = std::getenv("LIRO_CRASHRPT_LOADED_MARK");
    if (!mark || !*mark) return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}
#endif

}  // namespace

// Nonzero when the kit took the records: the application record of format
// 36 with a GUID, a name and a version, the handler record of size 56 with
// handler kind 1 and nothing else set, and ownProcess 1.
CRASHRPT_EXPORT int InitCrashRpt(const AppRecord* app, const HandlerRecord* handler, int ownProcess) {
    if (!app || !handler || ownProcess != 1) return 0;
    if (app->size != kAppRecordFormat || !IsGuidText(app->appId) || !IsText(app->appName) || app->version[0] == 0)
        return 0;
    if (handler->field[0] != kHandlerRecordSize || handler->field[2] != 1) return 0;
    for (int i = 1; i < 14; ++i) {
        if (i != 2 && handler->field[i] != 0) return 0;
    }
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    kit.installed = true;
    kit.appId = app->appId;
    kit.appName = app->appName;
    return 1;
}

// Nothing is sent anywhere: 0.
CRASHRPT_EXPORT int SendReport(void* /*exceptionInfo*/) { return 0; }

CRASHRPT_EXPORT int IsReadyToExit() {
#ifdef LIRO_CRASHRPT_NEVER_READY
    return 0;
#else
    return 1;
#endif
}

CRASHRPT_EXPORT int SetCustomInfo(const char* text) {
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    kit.customInfo = text ? text : "";
    return 1;
}

CRASHRPT_EXPORT int AddUserInfoToReport(const char* key, const char* value) {
    if (!IsText(key) || !value) return 0;
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    kit.userInfo[key] = value;
    return 1;
}

CRASHRPT_EXPORT int RemoveUserInfoFromReport(const char* key) {
    if (!IsText(key)) return 0;
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    return kit.userInfo.erase(key) ? 1 : 0;
}

CRASHRPT_EXPORT int AddFileToReport(const char* path, const char* /*description*/) {
    if (!IsText(path)) return 0;
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    kit.files.insert(path);
    return 1;
}

CRASHRPT_EXPORT int RemoveFileFromReport(const char* path) {
    if (!IsText(path)) return 0;
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> l(kit.mutex);
    return kit.files.erase(path) ? 1 : 0;
}

// Programs here carry no version resource: 0, the record stays as it is.
CRASHRPT_EXPORT int GetVersionFromApp(AppRecord* /*app*/) { return 0; }

#ifndef LIRO_CRASHRPT_INCOMPLETE
CRASHRPT_EXPORT int GetVersionFromFile(const char* /*path*/, AppRecord* /*app*/) { return 0; }
#endif
