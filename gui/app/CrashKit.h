// The program's binding of the crash-report kit crashrpt.dll: loaded when
// the program starts, asked at exit whether it is done. The kit is optional;
// without it the program runs without crash reports.
#pragma once
#include <cstdint>
#include <string>

#include "module/Module.h"

class CrashKit {
public:
    static constexpr const char* kFileName = "crashrpt.dll";
    static constexpr const char* kAppId = "2a6e19f0-7d3c-4e8a-b1f5-c09d47e3a2b6";
    static constexpr const char* kAppName = "BRENLO LIRO";
    static constexpr const char* kCompany = "Brenlotec COMPUTER INC.";
    // At exit the kit is asked every kPollMs whether it is done, for at most
    // kExitWaitMs; a kit that never says so does not keep the program alive.
    static constexpr uint32_t kPollMs = 100;
    static constexpr uint32_t kExitWaitMs = 3000;

    // The kit's application record (format 36) and handler settings
    // (56 bytes: field 0 the size, field 2 the handler kind).
    struct AppRecord {
        uint32_t size;
        const char* appId;
        const char* prefix;
        const char* appName;
        const char* company;
        uint16_t version[4];
    };
    struct HandlerRecord {
        uint32_t field[14];
    };
    static constexpr uint32_t kAppRecordFormat = 36;
    static constexpr uint32_t kHandlerRecordSize = 56;

    // Loads the kit from `folder` (the program folder when empty) by its full
    // path, never from the library search path, binds its ten entry points
    // and installs it when all ten are there.
    explicit CrashKit(const std::string& folder = {});
    // WaitUntilReadyToExit, then the kit is let go.
    ~CrashKit();
    CrashKit(const CrashKit&) = delete;
    CrashKit& operator=(const CrashKit&) = delete;

    // The library loaded and all ten entry points were found.
    bool IsReady() const { return m_ready; }
    // The kit took the application's records.
    bool IsInstalled() const { return m_installed; }
    // The kit is missing or incomplete, so the program runs on without it.
    // (A program here has no exception chain to hook; nothing raises the
    // kit's own exception code when the kit is not loaded.)
    bool FallbackInstalled() const { return m_fallback; }
    // The record handed to the kit; its version is 1.0.0.0 when the kit
    // found none for the program.
    const AppRecord& Record() const { return m_record; }

    // Asks the kit, on plat::GetClock(), until it is ready to exit or
    // kExitWaitMs have passed. True when it said so; also true when there is
    // no kit to ask.
    bool WaitUntilReadyToExit();

private:
    using InitFn = int (*)(const AppRecord* app, const HandlerRecord* handler, int ownProcess);
    using SendReportFn = int (*)(void* exceptionInfo);
    using IsReadyToExitFn = int (*)();
    using SetCustomInfoFn = int (*)(const char* text);
    using AddUserInfoFn = int (*)(const char* key, const char* value);
    using RemoveUserInfoFn = int (*)(const char* key);
    using AddFileFn = int (*)(const char* path, const char* description);
    using RemoveFileFn = int (*)(const char* path);
    using GetVersionFromAppFn = int (*)(AppRecord* app);
    using GetVersionFromFileFn = int (*)(const char* path, AppRecord* app);

    bool Bind();
    void Install();

    plat::ModuleHandle m_module = nullptr;
    InitFn m_init = nullptr;
    SendReportFn m_sendReport = nullptr;
    IsReadyToExitFn m_isReadyToExit = nullptr;
    SetCustomInfoFn m_setCustomInfo = nullptr;
    AddUserInfoFn m_addUserInfo = nullptr;
    RemoveUserInfoFn m_removeUserInfo = nullptr;
    AddFileFn m_addFile = nullptr;
    RemoveFileFn m_removeFile = nullptr;
    GetVersionFromAppFn m_getVersionFromApp = nullptr;
    GetVersionFromFileFn m_getVersionFromFile = nullptr;
    bool m_ready = false;
    bool m_installed = false;
    bool m_fallback = false;
    AppRecord m_record{};
    HandlerRecord m_handler{};
};
