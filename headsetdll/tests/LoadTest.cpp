// Loading AudioLightCtl.so: it needs the microphone's bridge library with
// all three entry points beside it, and exports the ten functions only.
// Each load runs in a child process, so that a bridge library loaded once
// does not serve the next load.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "ChildProcess.h"
#include "TempDir.h"
#include "module/Module.h"

namespace {

namespace fs = std::filesystem;

const char* const kExports[] = {"GetLEDDevice",  "DisconnectLEDDevice", "SetLEDEffect",   "GetLEDEffect",
                                "SetLEDColor",   "GetLEDColor",         "SetLEDOFF",      "LEDEffectReset",
                                "GetLEDFrame",   "SetLEDFrame"};

std::string SystemLibrary(const char* name) { return plat::ModulePath(name, plat::ModuleFolder::System); }

// 0 when the library at path loads, 1 when it does not.
int LoadsInChild(const std::string& path) {
    testsupport::ChildProcess child([&] {
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        return h ? 0 : 1;
    });
    return child.Wait();
}

TEST(AudioLightCtlLoad, TheBridgeLibraryDecidesTheLoad) {
    const std::string library = SystemLibrary("AudioLightCtl.dll");
    ASSERT_TRUE(fs::exists(library)) << library;
    // A child forked after the bridge library was loaded finds it by its
    // name whatever the folder holds (ctest runs every case on its own).
    if (dlopen("ITECCTdll.so", RTLD_NOW | RTLD_NOLOAD)) GTEST_SKIP() << "ITECCTdll.so is loaded in this process already";
    struct Case {
        const char* what;
        const char* bridge;  // copied beside the library; null: none
        int result;
    } cases[] = {
        {"with the bridge library", "stand-in", 0},
        {"without a bridge library", nullptr, 1},
        {"with a bridge library that lacks DisconnectDevice", "partial", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        fs::copy_file(library, dir.Path() + "/AudioLightCtl.so");
        if (c.bridge) {
            const std::string bridge = std::string(c.bridge) == "partial"
                                           ? std::string(LIRO_TEST_PARTIAL_BRIDGE_DIR) + "/ITECCTdll.so"
                                           : SystemLibrary("ITECCTdll.dll");
            fs::copy_file(bridge, dir.Path() + "/ITECCTdll.so");
        }
        EXPECT_EQ(LoadsInChild(dir.Path() + "/AudioLightCtl.so"), c.result);
    }
}

TEST(AudioLightCtlLoad, ExportsTheTenAndNothingElse) {
    const std::string library = SystemLibrary("AudioLightCtl.dll");
    testsupport::ChildProcess child([&] {
        void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return 1;
        for (const char* name : kExports)
            if (!dlsym(h, name)) return 2;
        // Inner parts stay inside.
        if (dlsym(h, "_ZN7headset10HidControl11I2cTransferEibiPh") || dlsym(h, "_ZN4plat7LogWriteESt17basic_string_viewIcSt11char_traitsIcEE"))
            return 3;
        // Without a rig there is no headset and no microphone.
        auto getDevice = reinterpret_cast<bool (*)(int)>(dlsym(h, "GetLEDDevice"));
        if (getDevice(0) || getDevice(1) || getDevice(5)) return 4;
        auto setOff = reinterpret_cast<bool (*)(int)>(dlsym(h, "SetLEDOFF"));
        if (!setOff(5)) return 5;
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
