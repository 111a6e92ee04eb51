/*
 * Loads an optional crash-report library, resolves its functions by name and hands it the
 * program's records. The constructor does this in one pass, and any failure ends in the fallback
 * state with no library and every function pointer null. Those pointers are the shared state: the
 * exit wait treats a null one as nothing to wait for, and the library is freed only after that
 * wait.
 */
#include "CrashKit.h"

#include <sys/stat.h>

#include "clock/Clock.h"
#include "log/Log.h"

namespace {

bool FileExists(const std::string& path) {
    // A directory or other non-regular file of that name counts as missing, as does an empty path.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fn is deduced from the member passed in, so that member's declared type decides the signature
// used for the call.
template <class Fn>
bool BindOne(plat::ModuleHandle module, const char* name, Fn* fn) {
    *fn = plat::GetProcAs<Fn>(module, name);
    if (!*fn) plat::LogPrintf("GetProc fault:%s\n", name);
    return *fn != nullptr;
}

}  // namespace

// A given folder works with or without its final slash: "/opt/kit" and "/opt/kit/" both give
// "/opt/kit/crashrpt.so".
CrashKit::CrashKit(const std::string& folder) {
    // crashrpt.dll is the file crashrpt.so, as the module loader names it.
    const std::string path = folder.empty() ? plat::ModulePath(kFileName, plat::ModuleFolder::Program)
                                            : folder + (folder.back() == '/' ? "" : "/") + "crashrpt.so";
    if (FileExists(path)) m_module = plat::LoadModulePath(path);
    if (m_module && Bind()) {
        m_ready = true;
        Install();
    } else {
        if (m_module) plat::FreeModule(m_module);
        m_module = nullptr;
        // Nothing may point into the library once it is gone.
        m_init = nullptr;
        m_sendReport = nullptr;
        m_isReadyToExit = nullptr;
        m_setCustomInfo = nullptr;
        m_addUserInfo = nullptr;
        m_removeUserInfo = nullptr;
        m_addFile = nullptr;
        m_removeFile = nullptr;
        m_getVersionFromApp = nullptr;
        m_getVersionFromFile = nullptr;
        m_fallback = true;
    }
}

CrashKit::~CrashKit() {
    // The wait calls into the library, so it has to come before FreeModule.
    WaitUntilReadyToExit();
    m_fallback = false;
    if (m_module) plat::FreeModule(m_module);
}

bool CrashKit::Bind() {
    // Every entry point is looked up, so that the log names each one missing.
    bool all = true;
    all &= BindOne(m_module, "InitCrashRpt", &m_init);
    all &= BindOne(m_module, "SendReport", &m_sendReport);
    all &= BindOne(m_module, "IsReadyToExit", &m_isReadyToExit);
    all &= BindOne(m_module, "SetCustomInfo", &m_setCustomInfo);
    all &= BindOne(m_module, "AddUserInfoToReport", &m_addUserInfo);
    all &= BindOne(m_module, "RemoveUserInfoFromReport", &m_removeUserInfo);
    all &= BindOne(m_module, "AddFileToReport", &m_addFile);
    all &= BindOne(m_module, "RemoveFileFromReport", &m_removeFile);
    all &= BindOne(m_module, "GetVersionFromApp", &m_getVersionFromApp);
    all &= BindOne(m_module, "GetVersionFromFile", &m_getVersionFromFile);
    return all;
}

void CrashKit::Install() {
    m_record.size = kAppRecordFormat;
    m_record.appId = kAppId;
    m_record.prefix = nullptr;
    m_record.appName = kAppName;
    m_record.company = kCompany;
    // The rest of the record is zero from its initializer, so setting the first number alone gives
    // 1.0.0.0.
    if (m_getVersionFromApp(&m_record) == 0) m_record.version[0] = 1;

    m_handler = HandlerRecord{};
    m_handler.field[0] = kHandlerRecordSize;
    m_handler.field[2] = 1;
    m_installed = m_init(&m_record, &m_handler, 1) != 0;
}

bool CrashKit::WaitUntilReadyToExit() {
    if (!m_isReadyToExit) return true;
    plat::Clock& clock = plat::GetClock();
    const uint32_t start = clock.TickMs();
    while (m_isReadyToExit() == 0) {
        // Unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 200 it
        // gives 496 ms.
        if (clock.TickMs() - start >= kExitWaitMs) {
            plat::LogPrintf("The crash-report kit is not ready to exit after %u ms; leaving without it.\n",
                            kExitWaitMs);
            return false;
        }
        clock.SleepMs(kPollMs);
    }
    return true;
}
