// The real LiroService on a private bus: registered into a temporary
// install root, started by the bus on the first call, and guarded by the
// bus policy it installs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"
#include "ColorConversion.h"
#include "Ec3572.h"
#include "FakeLogind.h"
#include "GpuLink.h"
#include "MediatorBusObject.h"
#include "NCTSmbus.h"
#include "PrivateBus.h"
#include "ProgramFolder.h"
#include "PrivateMachine.h"
#include "named/NamedEvent.h"
#include "named/NamedMutex.h"
#include "named/ProcessIdentity.h"
#include "Registration.h"
#include "Rig.h"
#include "models/LedChip.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "XmlHelper.h"
#include "strings/Strings.h"

namespace fs = std::filesystem;

namespace {

using testsupport::BecomeNobody;
using testsupport::BecomeNobody;
using testsupport::CanBecomeNobody;
using testsupport::RunProgram;

class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration adds the group and the service makes /run/liro.
        if (!testsupport::MayChangeTheMachine()) GTEST_SKIP() << "registers as root: runs only in a machine of its own";
        // The program and the GPU server in a folder of their own, so that
        // LastProfile.xml lands beside this test's copy.
        const std::string folder = m_dir.File(m_folder);
        testsupport::CopyServiceFolder(folder);
        m_program = folder + "/LiroService";
        ::setenv("LIRO_INSTALL_ROOT", m_dir.File("root").c_str(), 1);
        ::setenv("LIRO_RIG", (testsupport::SourceDir() + "/sim/rigs/demo.json").c_str(), 1);
        fs::create_directories(m_dir.File("state"));
        ::setenv("LIRO_RIG_STATE", m_dir.File("state").c_str(), 1);
        ASSERT_EQ(RunProgram({m_program, "-RegServer"}), 0);
        m_bus = std::make_unique<testsupport::PrivateBus>(m_dir.File("root"), m_defaults);
        ASSERT_TRUE(m_bus->Running()) << testsupport::ReadFile(m_bus->Log());
    }
    void TearDown() override {
        if (m_bus) m_bus->EndOwner(host::kBusName);
        m_bus.reset();
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("LIRO_RIG");
        ::unsetenv("LIRO_RIG_STATE");
    }
    std::string Call(const char* method) {
        auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        std::string out;
        proxy->callMethod(method).onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(60)).storeResultsTo(out);
        return out;
    }

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    std::string m_folder = "bin";
    std::string m_program;
    testsupport::PrivateBus::Defaults m_defaults = testsupport::PrivateBus::Defaults::AllowAll;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
};

// The program in a folder whose name holds a space, "%", "$", quotes, a
// backslash and a backquote, each of which the activation file must quote
// or escape.
class ServiceInAnOddFolder : public ServiceProcess {
protected:
    ServiceInAnOddFolder() { m_folder = "b in %h $HOME \"q\" \\ `x`"; }
};

// The policy that registration installs, on a bus with the defaults of a
// Debian system bus.
class ServiceOnSystemBus : public ServiceProcess {
protected:
    ServiceOnSystemBus() { m_defaults = testsupport::PrivateBus::Defaults::SystemBus; }
};

}  // namespace

TEST(ServiceCommandLine, BadLineGetsUsageAndNonzeroExit) {
    testsupport::TempDir dir;
    const std::string program = testsupport::BuildDir() + "/bin/LiroService";
    const std::string err = dir.File("err");
    testsupport::ChildProcess child([&] {
        ::freopen(err.c_str(), "w", stderr);
        ::execl(program.c_str(), program.c_str(), "-Bogus", static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(testsupport::ReadFile(err).find("usage: LiroService"), std::string::npos) << testsupport::ReadFile(err);
}

TEST(ServiceCommandLine, UnregisteredServiceDoesNotRun) {
    testsupport::TempDir root;
    ::setenv("LIRO_INSTALL_ROOT", root.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root.File("config").c_str(), 1);
    EXPECT_EQ(RunProgram({testsupport::BuildDir() + "/bin/LiroService"}), 1);
    ::unsetenv("LIRO_INSTALL_ROOT");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ServiceProcess, FirstCallActivatesTheService) {
    EXPECT_EQ(m_bus->OwnerPid(host::kBusName), -1);
    EXPECT_NO_THROW(Call("get_QueryAllDeviceStatus"));
    const pid_t pid = m_bus->OwnerPid(host::kBusName);
    ASSERT_GT(pid, 0);
    // The owner is our copy of the program.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(), m_program);
    std::string out = "unset";
    auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
    auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
    proxy->callMethod("GetProfile").onInterface(host::kMediatorInterface).withArguments(std::string("Group")).storeResultsTo(out);
    EXPECT_EQ(out, "");
}

TEST_F(ServiceInAnOddFolder, TheBusStartsIt) {
    EXPECT_NO_THROW(Call("get_QueryAllDeviceStatus"));
    const pid_t pid = m_bus->OwnerPid(host::kBusName);
    ASSERT_GT(pid, 0) << testsupport::ReadFile(m_bus->Log());
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(), m_program);
}

// A test killed at its time-out takes its bus with it, and the service
// that the bus started ends with the bus: neither is left to hold the
// machine's hardware locks for the next test.
TEST_F(ServiceProcess, ATestKilledAtItsTimeOutLeavesNeitherBusNorService) {
    // The orphans come to this process, which reaps them at the end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The child answers 1 once the pids are in the file, 0 when it failed.
    testsupport::Pipe ready;
    const std::string pidFile = m_dir.File("pids");
    testsupport::ChildProcess test([&] {
        testsupport::PrivateBus bus(m_dir.File("root"));
        try {
            if (!bus.Running()) throw std::runtime_error("no bus");
            auto conn = sdbus::createSessionBusConnectionWithAddress(bus.Address());
            auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
            std::string out;
            proxy->callMethod("get_QueryAllDeviceStatus")
                .onInterface(host::kMediatorInterface)
                .withTimeout(std::chrono::seconds(60))
                .storeResultsTo(out);
        } catch (const std::exception&) {
            ready.Send(0);
            return 1;
        }
        testsupport::WriteFile(pidFile,
                               std::to_string(bus.DaemonPid()) + " " + std::to_string(bus.OwnerPid(host::kBusName)));
        ready.Send(1);
        for (;;) ::pause();
    });
    char answer = 0;
    ASSERT_TRUE(ready.Receive(&answer));
    ASSERT_EQ(answer, 1) << "the test's child could not start the service";
    pid_t daemon = -1, service = -1;
    std::istringstream(testsupport::ReadFile(pidFile)) >> daemon >> service;
    ASSERT_GT(daemon, 0);
    ASSERT_GT(service, 0);

    test.Kill(SIGKILL);
    EXPECT_EQ(test.Wait(), 128 + SIGKILL);
    for (pid_t pid : {daemon, service}) {
        bool gone = false;
        for (int i = 0; i < 1000 && !gone; ++i) {
            gone = plat::ProcessIsGone({pid, 0});
            if (!gone) ::usleep(10 * 1000);
        }
        EXPECT_TRUE(gone) << (pid == daemon ? "the bus daemon" : "the service") << " outlived the killed test";
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST_F(ServiceProcess, PolicyRefusesAnUnprivilegedCaller) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    // Root's call goes through (and starts the service).
    ASSERT_NO_THROW(Call("get_QueryAllDeviceCap"));
    const std::string address = m_bus->Address();
    testsupport::ChildProcess child([address] {
        if (!BecomeNobody()) return 3;
        try {
            auto conn = sdbus::createSessionBusConnectionWithAddress(address);
            auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
            std::string out;
            proxy->callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface).storeResultsTo(out);
            return 0;
        } catch (const sdbus::Error& e) {
            return e.getName() == "org.freedesktop.DBus.Error.AccessDenied" ? 1 : 2;
        }
    });
    EXPECT_EQ(child.Wait(), 1) << "0: the call went through; 2: another error";
}

// A member of the group reaches the service; another user does not. The
// group is there because registration made it.
TEST_F(ServiceOnSystemBus, MembersOfTheGroupAreAdmittedAndOthersRefused) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    struct group* liro = ::getgrnam(host::kGroupName);
    ASSERT_NE(liro, nullptr) << "registration made no group " << host::kGroupName;
    const gid_t member = liro->gr_gid;
    // Root starts the service.
    ASSERT_NO_THROW(Call("get_QueryAllDeviceCap"));
    const std::string address = m_bus->Address();
    struct Case {
        const char* who;
        std::vector<gid_t> groups;
        int expected;  // 0: answered, 1: refused
    } cases[] = {{"a member", {member}, 0}, {"a user outside the group", {}, 1}};
    for (const Case& c : cases) {
        testsupport::ChildProcess child([&] {
            if (!BecomeNobody(c.groups)) return 3;
            try {
                auto conn = sdbus::createSessionBusConnectionWithAddress(address);
                auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
                std::string out;
                proxy->callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface).storeResultsTo(out);
                return out.empty() ? 2 : 0;
            } catch (const sdbus::Error& e) {
                return e.getName() == "org.freedesktop.DBus.Error.AccessDenied" ? 1 : 2;
            }
        });
        EXPECT_EQ(child.Wait(), c.expected) << c.who << " (0: answered, 1: refused, 2: another error)\n"
                                            << testsupport::ReadFile(m_bus->Log());
    }
}

// --- the service on the demo rig, end to end --------------------------------

namespace {

using nlohmann::json;

std::string Leds(const char* hue, int n = 5) {
    std::string x;
    for (int i = 0; i < n; ++i)
        x += "<led key=\"" + std::to_string(i) + "\"><hue>" + hue +
             "</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed><direction>0</direction></led>";
    return x;
}

std::string Request(int funcId, const std::string& body) {
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>" + std::to_string(funcId) + "</funcid>" +
           body + "</root>";
}

// A static colour on every LED of the group.
std::string StaticGroup(const char* hue) {
    return Request(4, "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                      "<mode key=\"1\"><iscolorsynced>0</iscolorsynced>" + Leds(hue) + "</mode></scene></device>");
}

constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;

// Colour text of LED 0 of the group in a profile (packed 0xBBGGRR).
std::string GroupColour(const std::string& profile) {
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(profile))) return "unparsable";
    std::wstring text;
    doc.GetRoot().FindChildByKey(L"device", L"Group").FindChildByKey(L"scene", L"S0").FindChild(L"mode")
        .FindChildByKey(L"led", L"0").FindChild(L"color").GetText(text);
    return plat::WideToUtf8(text);
}

uint32_t PackedToRgb(const std::string& packed) {
    const uint32_t v = static_cast<uint32_t>(std::stoul(packed));
    return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

class ServiceOnRig : public ServiceProcess {
protected:
    // The board chip as the rig keeps it between runs ("null" when it has
    // no saved state).
    json Chip(const std::string& name = "mb-master") const {
        const std::string path = m_dir.File("state/ledchip-" + name + ".json");
        if (!fs::exists(path)) return nullptr;
        try {
            return json::parse(testsupport::ReadFile(path));
        } catch (const json::exception&) {
            return nullptr;  // written while we read it
        }
    }
    static uint8_t Register(const json& chip, int r) {
        const std::string hex = chip["chip"]["registers"].get<std::string>();
        return static_cast<uint8_t>(std::stoul(hex.substr(2 * r, 2), nullptr, 16));
    }
    static bool ShowsStatic(const json& chip, uint32_t rgb) {
        if (chip.is_null()) return false;
        char text[16];
        std::snprintf(text, sizeof text, "#%06X", rgb);
        for (const json& led : chip["leds"])
            if (led["mode"] != "static" || led["rgb"] != text) return false;
        return true;
    }
    // Waits (a bounded while) until the saved chip shows the colour.
    bool AwaitStatic(uint32_t rgb, const std::string& chip = "mb-master") const {
        for (int i = 0; i < 600; ++i) {
            if (ShowsStatic(Chip(chip), rgb)) return true;
            ::usleep(50 * 1000);
        }
        return false;
    }
    void SetProfile(const std::string& profile) {
        auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(60))
            .withArguments(std::string("Group"), profile);
    }
    // Waits (a bounded while) until the process is gone.
    static bool AwaitGone(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!plat::ProcessIsGone({pid, 0})) {
            if (std::chrono::steady_clock::now() > end) return false;
            ::usleep(10 * 1000);
        }
        return true;
    }
    // Drops the chips' saved state, as a power loss would, once the rig of
    // a running service has saved its last changes (it does so within a
    // quarter of a second).
    void LoseChipState() const {
        ::usleep(500 * 1000);
        for (const auto& e : fs::directory_iterator(m_dir.File("state")))
            if (e.path().filename().string().rfind("ledchip-", 0) == 0) fs::remove(e.path());
    }
};

}  // namespace

TEST_F(ServiceOnRig, StaticColourReachesTheChipAndTheStatus) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue)) << Chip().dump() << Call("get_QueryAllDeviceStatus");
    const json chip = Chip();
    // The effect colours latched for LED 0 (bytes R, B, G).
    EXPECT_EQ(Register(chip, 0x10), 0x00);
    EXPECT_EQ(Register(chip, 0x11), 0xFF);
    EXPECT_EQ(Register(chip, 0x12), 0x00);
    const std::string colour = GroupColour(Call("get_QueryAllDeviceStatus"));
    EXPECT_EQ(PackedToRgb(colour), kBlue) << colour;
}

TEST_F(ServiceOnRig, CapabilityChangeIsSignalledForFuncIds5And7And8Only) {
    auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
    auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
    std::mutex mutex;
    std::vector<std::string> received;
    proxy->uponSignal("OnCapabilityChange").onInterface(host::kEventsInterface).call([&](const std::string& profile) {
        std::lock_guard<std::mutex> l(mutex);
        received.push_back(profile);
    });
    proxy->finishRegistration();
    conn->enterEventLoopAsync();

    const std::vector<std::pair<int, std::string>> requests = {
        {4, StaticGroup("0.0")},
        {5, testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/reset.xml")},
        {7, testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/align.xml")},
        {8, testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/refresh.xml")},
        {4, StaticGroup("0.666667")},
    };
    for (const auto& r : requests) SetProfile(r.second);
    // A last call orders itself after the signals of the requests before it.
    Call("get_QueryAllDeviceStatus");
    for (int i = 0; i < 6000; ++i) {
        {
            std::lock_guard<std::mutex> l(mutex);
            if (received.size() >= 3) break;
        }
        ::usleep(10 * 1000);
    }
    conn->leaveEventLoop();
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(received[i], requests[i + 1].second) << requests[i + 1].first;
}

// The bus starts the service in its own working directory, which holds none
// of the protocol libraries: the service finds them where they are
// installed.
TEST_F(ServiceOnRig, TheKeyboardAndTheMiceAreServedWhateverTheWorkingDirectory) {
    ASSERT_NE(fs::current_path(), fs::path(std::getenv("LIRO_SYSTEM_DIR")));
    XmlDoc caps;
    ASSERT_TRUE(caps.Parse(plat::Utf8ToWide(Call("get_QueryAllDeviceCap"))));
    for (const wchar_t* device : {L"Keyboard", L"Mouse"})
        EXPECT_TRUE(caps.GetRoot().FindChildByKey(L"device", device).IsValid()) << plat::WideToUtf8(device);
}

namespace {

class ServiceOnRigOnSystemBus : public ServiceOnRig {
protected:
    ServiceOnRigOnSystemBus() { m_defaults = testsupport::PrivateBus::Defaults::SystemBus; }
};

// In a forked child as nobody with the groups: listens for the signal,
// tells `ready`, and after `go` answers 0 when it has had the signal, 1
// when not. A listener that expects it waits up to 30 s; one that does not
// looks once. A call to the bus answers only after every message that the
// bus queued for this connection before it, so one call after the signal
// went to others shows what this one got.
int ListenForCapabilityChange(const std::string& address, const std::vector<gid_t>& groups, bool wait,
                              testsupport::Pipe& ready, testsupport::Pipe& go) {
    if (!BecomeNobody(groups)) return 3;
    try {
        auto conn = sdbus::createSessionBusConnectionWithAddress(address);
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        bool got = false;
        proxy->uponSignal("OnCapabilityChange").onInterface(host::kEventsInterface).call([&](const std::string&) {
            got = true;
        });
        proxy->finishRegistration();
        auto bus = sdbus::createProxy(*conn, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        ready.Send();
        go.Receive();
        for (int i = 0; i < (wait ? 600 : 1) && !got; ++i) {
            std::string id;
            bus->callMethod("GetId").onInterface("org.freedesktop.DBus").storeResultsTo(id);
            while (conn->processPendingRequest()) {
            }
            if (!got && wait) ::usleep(50 * 1000);
        }
        return got ? 0 : 1;
    } catch (const sdbus::Error&) {
        return 2;
    }
}

}  // namespace

// What the service signals (the full text of a reset) reaches only those
// who may call it.
TEST_F(ServiceOnRigOnSystemBus, CapabilityChangeReachesMembersOnly) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    struct group* liro = ::getgrnam(host::kGroupName);
    ASSERT_NE(liro, nullptr) << "registration made no group " << host::kGroupName;
    const std::vector<gid_t> memberGroups{liro->gr_gid};
    ASSERT_NO_THROW(Call("get_QueryAllDeviceCap"));
    const std::string address = m_bus->Address();
    testsupport::Pipe memberReady, memberGo, otherReady, otherGo;
    testsupport::ChildProcess member(
        [&] { return ListenForCapabilityChange(address, memberGroups, true, memberReady, memberGo); });
    testsupport::ChildProcess other([&] { return ListenForCapabilityChange(address, {}, false, otherReady, otherGo); });
    ASSERT_TRUE(memberReady.Receive());
    ASSERT_TRUE(otherReady.Receive());

    SetProfile(testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/reset.xml"));
    memberGo.Send();
    EXPECT_EQ(member.Wait(), 0) << "the member had no signal (1), or failed (2, 3)";
    otherGo.Send();
    EXPECT_EQ(other.Wait(), 1) << "0: a user outside the group had the signal; 2, 3: it failed";
}

// A fake logind on the same bus sends the sleep notices.
TEST_F(ServiceOnRig, LightingIsBackAfterSleep) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));

    auto logind = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
    logind->requestName("org.freedesktop.login1");
    auto manager = sdbus::createObject(*logind, "/org/freedesktop/login1");
    manager->registerSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withParameters<bool>();
    manager->finishRegistration();

    manager->emitSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withArguments(true);
    // The signals go out in order behind a call of the same sender.
    Call("get_QueryAllDeviceCap");
    LoseChipState();
    ASSERT_TRUE(Chip().is_null());
    manager->emitSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withArguments(false);
    EXPECT_TRUE(AwaitStatic(kBlue)) << Chip().dump();
}

TEST_F(ServiceOnRig, NextActivationAfterAKillRestoresTheLastProfile) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    const pid_t pid = m_bus->OwnerPid(host::kBusName);
    ASSERT_GT(pid, 0);

    // A red request on its way when the service dies.
    {
        auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        auto call = proxy->createMethodCall(host::kMediatorInterface, "SetProfile");
        call << std::string("Group") << StaticGroup("0.0");
        call.send(0);  // no reply awaited
        ::usleep(2 * 1000);
        ::kill(pid, SIGKILL);
    }
    for (int i = 0; i < 6000 && m_bus->OwnerPid(host::kBusName) == pid; ++i) ::usleep(10 * 1000);
    ASSERT_NE(m_bus->OwnerPid(host::kBusName), pid);
    // The chips come up in their factory state.
    LoseChipState();

    // The next call starts the service again, which shows the stored profile.
    const std::string status = Call("get_QueryAllDeviceStatus");
    const std::string stored = GroupColour(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml")));
    ASSERT_NE(stored, "unparsable");
    const uint32_t rgb = PackedToRgb(stored);
    EXPECT_TRUE(rgb == kBlue || rgb == kRed) << stored;
    EXPECT_TRUE(AwaitStatic(rgb)) << Chip().dump();
}

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A stored profile that another user wrote (one of theirs put in its place,
// or the service's own that all may write) is not the service's: the start
// keeps it aside as it was, under a name that says why, starts from the
// defaults, stores them in a file of its own and names the refusal once.
TEST_F(ServiceOnRig, AStoredProfileAnotherUserWroteIsKeptAsideAndTheStartUsesTheDefaults) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    SetProfile(StaticGroup("0.666667"));
    m_bus->EndOwner(host::kBusName);
    const std::string stored = m_dir.File("bin/LastProfile.xml");
    const std::string blue = testsupport::ReadFile(stored);
    ASSERT_EQ(PackedToRgb(GroupColour(blue)), kBlue) << blue;
    // Nobody reaches the program's folder, and has a folder of its own.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0711), 0);
    const std::string theirs = m_dir.File("theirs");
    fs::create_directory(theirs);
    ASSERT_TRUE(testsupport::GiveToNobody(theirs));
    auto AsNobody = [&](const std::string& path) {
        testsupport::ChildProcess writer([&] {
            if (!BecomeNobody()) return 3;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            const bool whole = ::write(fd, blue.data(), blue.size()) == static_cast<ssize_t>(blue.size());
            return ::close(fd) == 0 && whole ? 0 : 2;
        });
        return writer.Wait();
    };
    struct Case {
        const char* what;
        std::function<void()> write;
        const char* kept;
    } cases[] = {
        {"a file of theirs",
         [&] {
             ASSERT_EQ(AsNobody(theirs + "/LastProfile.xml"), 0);
             fs::rename(theirs + "/LastProfile.xml", stored);
         },
         "bin/LastProfile.xml.refused-owner"},
        {"the service's file, which all may write",
         [&] {
             ASSERT_EQ(::chmod(stored.c_str(), 0666), 0);
             ASSERT_EQ(AsNobody(stored), 0);
         },
         "bin/LastProfile.xml.refused-mode"},
    };
    const std::string refusal = "Not reading the stored profile " + stored;
    for (const Case& c : cases) {
        c.write();
        struct stat theirFile {};
        ASSERT_EQ(::stat(stored.c_str(), &theirFile), 0) << c.what;
        const size_t before = Occurrences(testsupport::ReadFile(m_bus->Log()), refusal);
        const std::string status = Call("get_QueryAllDeviceStatus");
        EXPECT_NE(PackedToRgb(GroupColour(status)), kBlue) << c.what << ": the status shows their profile";
        const std::string kept = m_dir.File(c.kept);
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0) << c.what << ": nothing at " << kept;
        EXPECT_EQ(testsupport::ReadFile(kept), blue) << c.what;
        EXPECT_EQ(st.st_ino, theirFile.st_ino) << c.what;
        EXPECT_EQ(st.st_uid, theirFile.st_uid) << c.what;
        EXPECT_EQ(st.st_mode, theirFile.st_mode) << c.what;
        ASSERT_EQ(::stat(stored.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_uid, 0u) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        EXPECT_NE(PackedToRgb(GroupColour(testsupport::ReadFile(stored))), kBlue) << c.what;
        EXPECT_EQ(Occurrences(testsupport::ReadFile(m_bus->Log()), refusal) - before, 1u) << c.what;
        m_bus->EndOwner(host::kBusName);
    }
}

namespace {

// Every LED setting of a profile document, by device, scene, mode and LED
// key: "Group/S0/4/3/color" -> "16777215".
std::map<std::string, std::string> LedSettings(const std::string& profile) {
    std::map<std::string, std::string> out;
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(profile)) || !doc.GetRoot().IsValid()) return {{"unparsable", profile}};
    auto key = [](XmlElem e) {
        std::wstring w;
        e.GetKey(w);
        return plat::WideToUtf8(w);
    };
    for (XmlElem d = doc.GetRoot().FindChild("device"); d.IsValid(); d = d.NextSibling("device"))
        for (XmlElem s = d.FindChild("scene"); s.IsValid(); s = s.NextSibling("scene"))
            for (XmlElem m = s.FindChild("mode"); m.IsValid(); m = m.NextSibling("mode"))
                for (XmlElem l = m.FindChild("led"); l.IsValid(); l = l.NextSibling("led"))
                    for (const char* name : {"color", "hue", "saturation", "lightness", "speed", "direction"}) {
                        std::string text;
                        l.FindChild(name).GetText(text);
                        out[key(d) + "/" + key(s) + "/" + key(m) + "/" + key(l) + "/" + name] = text;
                    }
    return out;
}

// The LEDs whose packed colour is not the colour of their HSL values (one
// step per channel allowed, as HSL read back from a colour rounds).
std::vector<std::string> ColoursAtOddsWithTheirHsl(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> out;
    for (const auto& [path, text] : settings) {
        if (!path.ends_with("/color")) continue;
        const std::string led = path.substr(0, path.size() - 5);
        uint8_t r = 0, g = 0, b = 0;
        HslToRgb(std::stof(settings.at(led + "hue")), std::stof(settings.at(led + "saturation")),
                 std::stof(settings.at(led + "lightness")), r, g, b);
        const uint32_t packed = static_cast<uint32_t>(std::stoul(text));
        const int got[3] = {int(packed & 0xFF), int(packed >> 8 & 0xFF), int(packed >> 16 & 0xFF)};
        const int want[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 1) {
                out.push_back(led + " " + text);
                break;
            }
    }
    return out;
}

// LastProfile.xml's LED settings as the status shows them: without the own
// elements of the graphics card, the keyboard and the mice outside the
// group, which only the stored profile holds.
std::map<std::string, std::string> AsTheStatusShows(std::map<std::string, std::string> stored,
                                                    const std::map<std::string, std::string>& status) {
    for (const char* own : {"Vga/", "Keyboard/", "Mouse/"}) {
        const auto listed = status.lower_bound(own);
        if (listed != status.end() && listed->first.rfind(own, 0) == 0) continue;
        for (auto it = stored.lower_bound(own); it != stored.end() && it->first.rfind(own, 0) == 0;) it = stored.erase(it);
    }
    return stored;
}

// The inode and modification time of a file, to tell a rewrite.
std::pair<ino_t, int64_t> Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

// A restart of the service reports what the chips and LastProfile.xml hold:
// the power-off colours of the board (white from the factory, with the
// colour cycle as power-off mode, which sets no LED), and a packed colour
// that agrees with its HSL on every LED from the first status on. A save
// after the restart keeps the stored colours.
TEST_F(ServiceOnRig, ARestartReportsWhatTheChipsAndTheStoredProfileHold) {
    const auto first = LedSettings(Call("get_QueryAllDeviceStatus"));
    EXPECT_EQ(ColoursAtOddsWithTheirHsl(first), std::vector<std::string>{});
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    const auto before = LedSettings(Call("get_QueryAllDeviceStatus"));
    EXPECT_EQ(AsTheStatusShows(LedSettings(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml"))), before), before);

    m_bus->EndOwner(host::kBusName);
    const auto after = LedSettings(Call("get_QueryAllDeviceStatus"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(AsTheStatusShows(LedSettings(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml"))), before), before);
    EXPECT_EQ(ColoursAtOddsWithTheirHsl(after), std::vector<std::string>{});

    // The board's power-off colours, as its chips keep them (the slave's
    // LEDs follow the master's five).
    auto expectStandbyColours = [this](const std::map<std::string, std::string>& settings) {
        int led = 0;
        for (const char* name : {"mb-master", "mb-slave"}) {
            const json chip = Chip(name);
            ASSERT_FALSE(chip.is_null()) << name;
            for (const json& l : chip["leds"]) {
                const std::string path = "Mainboard/Non-S0/4/" + std::to_string(led++) + "/color";
                ASSERT_TRUE(settings.count(path)) << path;
                char shown[16];
                std::snprintf(shown, sizeof shown, "#%06X", PackedToRgb(settings.at(path)));
                EXPECT_EQ(l["standbyRgb"].get<std::string>(), shown) << path;
            }
        }
    };
    expectStandbyColours(after);
    SetProfile(testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/align.xml"));
    expectStandbyColours(LedSettings(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml"))));
}

// A service ended in the pause between the moves of the two modules'
// chips leaves slot 0's chip at 0xE0 and slot 1's still at the power-up
// address 0xEE. The next start drives both.
TEST_F(ServiceOnRig, AStartAfterARunEndedBetweenTwoModuleMovesDrivesBothModules) {
    {
        // The rig as that run left it, saved into the state folder.
        auto rig = sim::Rig::FromFile(testsupport::SourceDir() + "/sim/rigs/demo.json");
        sim::SmbusSegment& sb = rig->Segment("sb");
        auto write = [&sb](uint8_t reg, uint8_t value) {
            ASSERT_EQ(sb.WriteWord(0xEE, 0x00, 0x80, reg), sim::SmbusStatus::Ok);
            ASSERT_EQ(sb.WriteByte(0xEE, 0x01, value), sim::SmbusStatus::Ok);
        };
        write(0xF8, 0);     // slot 0 selected at the shared address...
        write(0xF9, 0xE0);  // ...and moved
        write(0xF8, 1);     // slot 1 selected; the run ends before its move
        rig->FlushState();
        ASSERT_EQ(Chip("dimm0")["address"], "0xE0");
        ASSERT_EQ(Chip("dimm1")["address"], "0xEE");
    }
    std::string leds;
    for (int i = 0; i < 40; ++i)
        leds += "<led key=\"" + std::to_string(i) +
                "\"><hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness></led>";
    SetProfile(Request(4, "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          "<mode key=\"1\">" + leds + "</mode></scene></device>"));
    for (const char* module : {"dimm0", "dimm1"}) EXPECT_TRUE(AwaitStatic(0x00FF00, module)) << Chip(module).dump();
    EXPECT_NE(Chip("dimm0")["address"], Chip("dimm1")["address"]);
}

// --- one service per machine, and a hardware lock that another keeps -------

// A second service while one runs ends with 1 before it touches a file or
// the hardware: it runs no start-up restore, so the stored profile stays as
// it is and the chips keep the state they are in.
TEST_F(ServiceOnRig, ASecondServiceEndsBeforeItTouchesFilesOrChips) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    // The first one's own start-up restore may still be at work: wait until
    // its files stay as they are for a second.
    const std::string stored = m_dir.File("bin/LastProfile.xml");
    const std::string chip = m_dir.File("state/ledchip-mb-master.json");
    auto before = Identity(stored);
    for (int quiet = 0, i = 0; quiet < 10 && i < 300; ++i) {
        const auto chipBefore = Identity(chip);
        ::usleep(100 * 1000);
        const auto now = Identity(stored);
        quiet = now == before && Identity(chip) == chipBefore ? quiet + 1 : 0;
        before = now;
    }
    ASSERT_NE(before.first, 0u);
    // As after a power loss: a restore would write the chips again.
    LoseChipState();

    const std::string err = m_dir.File("second.err");
    testsupport::ChildProcess second([&] {
        ::freopen(err.c_str(), "w", stderr);
        ::execl(m_program.c_str(), m_program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(testsupport::ReadFile(err).find("runs already"), std::string::npos) << testsupport::ReadFile(err);
    EXPECT_EQ(Identity(stored), before) << "LastProfile.xml was written again";
    EXPECT_TRUE(Chip().is_null()) << Chip().dump();
    // The first one serves on.
    EXPECT_EQ(PackedToRgb(GroupColour(Call("get_QueryAllDeviceStatus"))), kBlue);
}

// Another of root's processes keeps the chips' lock: a request fails
// within a bound well inside the bus's time-out, instead of waiting a bound
// for every register, and it leaves the chips alone. Once the lock is free
// the next request goes through.
TEST_F(ServiceOnRig, AChipLockThatAnotherKeepsFailsTheRequestWithinABound) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    testsupport::Pipe held;
    testsupport::ChildProcess holder([&] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(Ec3572::kLockName)) return held.Send(0), 1;
        while (lock.Take(1000) != plat::WaitResult::Signalled) {
        }
        held.Send(1);
        for (;;) ::pause();
    });
    char state = 0;
    ASSERT_TRUE(held.Receive(&state));
    ASSERT_EQ(state, 1);

    const auto start = std::chrono::steady_clock::now();
    SetProfile(StaticGroup("0.0"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(ShowsStatic(Chip(), kBlue)) << Chip().dump();

    holder.Kill(SIGKILL);
    holder.Wait();
    SetProfile(StaticGroup("0.0"));
    EXPECT_TRUE(AwaitStatic(kRed)) << Chip().dump();
}

// --- requests mean their elements in order ----------------------------------

namespace {

// A device element with one S0 scene in mode `mode` whose LEDs 0..39 take
// the hue (none for an empty hue).
std::string OwnScene(const std::string& device, const std::string& mode, const char* hue) {
    std::string leds;
    for (int i = 0; hue && i < 40; ++i)
        leds += "<led key=\"" + std::to_string(i) + "\"><hue>" + hue +
                "</hue><saturation>1.0</saturation><lightness>0.5</lightness></led>";
    return "<device key=\"" + device + "\"><scene key=\"S0\"><state>S0</state><mode key=\"" + mode + "\">" + leds +
           "</mode></scene></device>";
}

// The text of a child of the Group's S0 mode, or its key for an empty name.
std::string GroupS0(const std::string& profile, const wchar_t* name) {
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(profile))) return "unparsable";
    XmlElem mode = doc.GetRoot().FindChildByKey(L"device", L"Group").FindChildByKey(L"scene", L"S0").FindChild(L"mode");
    std::wstring text;
    if (*name)
        mode.FindChild(name).GetText(text);
    else
        mode.GetKey(text);
    return plat::WideToUtf8(text);
}

}  // namespace

// Each element, each scene and each setting counts where it stands in the
// request, as if they had been applied one after another.
TEST_F(ServiceOnRig, ARequestMeansItsElementsAndScenesInOrder) {
    // The modules outside the group, red.
    SetProfile(Request(7, "<devicelist><device key=\"Mainboard\"><ingroup>1</ingroup></device>"
                          "<device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>"));
    SetProfile(Request(4, OwnScene("GSkillDram", "1", "0.0")));
    for (const char* module : {"dimm0", "dimm1"}) ASSERT_TRUE(AwaitStatic(kRed, module)) << Chip(module).dump();
    // Green, then a scene whose mode is "na", which changes nothing.
    SetProfile(Request(4, OwnScene("GSkillDram", "1", "0.333333") + OwnScene("GSkillDram", "na", "0.666667")));
    for (const char* module : {"dimm0", "dimm1"}) EXPECT_TRUE(AwaitStatic(0x00FF00, module)) << Chip(module).dump();
    const auto stored = LedSettings(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml")));
    ASSERT_TRUE(stored.count("GSkillDram/S0/1/0/color")) << testsupport::ReadFile(m_dir.File("bin/LastProfile.xml"));
    EXPECT_EQ(PackedToRgb(stored.at("GSkillDram/S0/1/0/color")), 0x00FF00u);

    // Two scenes of one Group element, only the first with a colour type.
    SetProfile(Request(4, "<device key=\"Group\"><isenabled>1</isenabled>"
                          "<scene key=\"S0\"><state>S0</state><mode key=\"5\"><color_type>Gradient</color_type>"
                          "<start_end_color_cycle_start>0.1</start_end_color_cycle_start>"
                          "<start_end_color_cycle_range>0.5</start_end_color_cycle_range>"
                          "<start_end_color_cycle_end>0.6</start_end_color_cycle_end></mode></scene>"
                          "<scene key=\"S0\"><state>S0</state><mode key=\"5\"><effect_speed>1</effect_speed></mode>"
                          "</scene></device>"));
    EXPECT_EQ(GroupS0(Call("get_QueryAllDeviceStatus"), L"color_type"), "Gradient");

    // A stored static profile; switched off, then on with a thermal scene:
    // switching on walks the stored Group, which stays static.
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    SetProfile(Request(4, "<device key=\"Group\"><isenabled>0</isenabled></device>"
                          "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          "<mode key=\"18\"><effect_speed>1</effect_speed></mode></scene></device>"));
    const std::string status = Call("get_QueryAllDeviceStatus");
    EXPECT_EQ(GroupS0(status, L""), "1") << status;
    // The thermal effect would paint the board in its own colours within
    // a second or two.
    ::usleep(2500 * 1000);
    EXPECT_TRUE(ShowsStatic(Chip(), kBlue)) << Chip().dump();
}

// Refreshes from several clients at once, each a few seconds of mandated
// pauses, queue on the service's worker; meanwhile the status is answered
// within a bound, whole, every time.
TEST_F(ServiceOnRig, StatusQueriesAreAnsweredWhileRefreshesQueue) {
    Call("get_QueryAllDeviceStatus");  // the service runs
    const std::string refresh =
        testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/refresh.xml");
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            SetProfile(refresh);
            ++done;
        });
    }
    double worst = 0;
    int answers = 0;
    while (done < 3) {
        const auto start = std::chrono::steady_clock::now();
        const std::string status = Call("get_QueryAllDeviceStatus");
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++answers;
        XmlDoc doc;
        EXPECT_TRUE(doc.Parse(plat::Utf8ToWide(status)) &&
                    doc.GetRoot().FindChildByKey(L"device", L"Group").IsValid()) << status;
        ::usleep(200 * 1000);
    }
    for (auto& t : clients) t.join();
    EXPECT_GT(answers, 3);
    // Generous for a sanitised build on a busy machine; the benchmark
    // gives the figure.
    EXPECT_LT(worst, 3.0);
}

// --- the graphics card behind LiroGpuDllServer, through the real service ---

namespace {

// The demo rig's graphics card is of the family that the service reaches
// through its GPU server only (the rig's card library, loaded inside the
// service, knows the other family alone).
class ServiceWithGpuServer : public ServiceOnRig {
protected:
    // Takes the graphics card out of the sync group, as the desktop program
    // does: the service reads the group from the stored profile when it
    // starts. The service that stored it is ended; the next call starts
    // one with the card outside the group.
    void TakeTheCardOutOfTheGroup() {
        SetProfile(StaticGroup("0.666667"));
        m_bus->EndOwner(host::kBusName);
        const std::string file = m_dir.File("bin/LastProfile.xml");
        std::string text = testsupport::ReadFile(file);
        const size_t at = text.find("<ingroupdevice key=\"Vga\">");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string end = "</ingroupdevice>";
        text.erase(at, text.find(end, at) + end.size() - at);
        testsupport::WriteFile(file, text);
    }
    // A static colour on the graphics card, outside the group.
    static std::string StaticCard(const char* hue) {
        return Request(4, "<device key=\"Vga\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          "<mode key=\"1\"><iscolorsynced>0</iscolorsynced>" + Leds(hue, 1) + "</mode></scene></device>");
    }
    // The card's colour as the rig saved it ("" before it saved any).
    std::string CardRgb() const {
        const std::string text = testsupport::ReadFile(m_dir.File("state/graphics_cards.json"));
        try {
            return text.empty() ? "" : json::parse(text)["cards"][0]["rgb"].get<std::string>();
        } catch (const json::exception&) {
            return "";  // written while we read it
        }
    }
    bool AwaitCard(const std::string& rgb, int seconds = 60) const {
        for (int i = 0; i < seconds * 20; ++i) {
            if (CardRgb() == rgb) return true;
            ::usleep(50 * 1000);
        }
        return false;
    }
    // Waits until the service runs a server other than `old` (-1: any).
    pid_t AwaitGpuServer(pid_t service, pid_t old = -1) const {
        for (int i = 0; i < 1200; ++i) {
            const pid_t pid = testsupport::ChildRunning(service, "LiroGpuDllServer");
            if (pid > 0 && pid != old) return pid;
            ::usleep(50 * 1000);
        }
        return -1;
    }
};

}  // namespace

// The card is lit through the server: while the server is stopped the
// card keeps its colour, and every request meanwhile answers without
// waiting for the server. A server that is killed, and one that stopped,
// is replaced, and the new one lights the card as the last request left
// it, without a request of its own.
TEST_F(ServiceWithGpuServer, TheCardIsLitThroughTheServerAndAgainByEachNextOne) {
    TakeTheCardOutOfTheGroup();
    SetProfile(StaticCard("0.666667"));
    ASSERT_TRUE(AwaitCard("#0000FF")) << CardRgb();
    const pid_t service = m_bus->OwnerPid(host::kBusName);
    ASSERT_GT(service, 0);
    const pid_t first = AwaitGpuServer(service);
    ASSERT_GT(first, 0) << "the service runs no GPU server";

    // Killed; the next request comes before its successor.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    SetProfile(StaticCard("0.0"));
    const pid_t second = AwaitGpuServer(service, first);
    ASSERT_GT(second, 0) << "the killed server was not replaced";
    EXPECT_TRUE(AwaitCard("#FF0000")) << CardRgb();
    const std::string status = Call("get_QueryAllDeviceStatus");
    EXPECT_NE(status.find("Vga"), std::string::npos) << status;

    // Stopped: the requests do not wait for it, and the card stays as it
    // was until the server is replaced.
    ASSERT_TRUE(testsupport::StopProcess(second));
    const char* hues[] = {"0.333333", "0.666667", "0.333333", "0.666667", "0.333333"};
    int slow = 0;
    for (const char* hue : hues) {
        const auto start = std::chrono::steady_clock::now();
        SetProfile(StaticCard(hue));
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200)) ++slow;
    }
    EXPECT_LE(slow, 1) << "requests that waited for the stopped server";
    EXPECT_EQ(CardRgb(), "#FF0000") << "lit without the server";
    const pid_t third = AwaitGpuServer(service, second);
    ASSERT_GT(third, 0) << "the stopped server was not replaced";
    EXPECT_TRUE(plat::ProcessIsGone({second, 0}));
    EXPECT_TRUE(AwaitCard("#00FF00")) << CardRgb();
}

// The service ends within five seconds of SIGTERM whatever its server
// does, and a killed service takes its server with it, a stopped one too.
TEST_F(ServiceWithGpuServer, TheServiceEndsAndTakesItsStoppedServerWithIt) {
    struct Case {
        const char* what;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call("get_QueryAllDeviceStatus");
        const pid_t service = m_bus->OwnerPid(host::kBusName);
        ASSERT_GT(service, 0);
        const pid_t server = AwaitGpuServer(service);
        ASSERT_GT(server, 0);
        ASSERT_TRUE(testsupport::StopProcess(server));
        ASSERT_EQ(::kill(service, c.signal), 0);
        const bool serviceGone = AwaitGone(service, std::chrono::seconds(60));
        EXPECT_TRUE(serviceGone) << "the service still runs 60 s after " << c.what;
        const bool serverGone = AwaitGone(server, std::chrono::seconds(60));
        EXPECT_TRUE(serverGone) << "the stopped server outlived its service";
        if (!serverGone) ::kill(server, SIGKILL);
        if (!serviceGone) ::kill(service, SIGKILL);
        for (int i = 0; i < 6000 && m_bus->OwnerPid(host::kBusName) == service; ++i) ::usleep(10 * 1000);
    }
}

// --- the card looked for while its server hangs -----------------------------

namespace {

// What looks for the card while no server answers: a refresh or a resume
// while the server is stopped, or the start of a service whose first
// servers cannot run (another holds the servers' instance lock).
enum class Search { Refresh, Resume, Start };
struct SearchCase {
    const char* name;
    Search search;
};

class ACardSoughtWithoutItsServer : public ServiceWithGpuServer, public ::testing::WithParamInterface<SearchCase> {
protected:
    // A static colour on every LED of the group, the card's among them.
    std::string WholeGroup(const char* hue) {
        XmlDoc doc;
        int leds = 0;
        if (doc.Parse(plat::Utf8ToWide(Call("get_QueryAllDeviceCap")))) {
            XmlElem list = doc.GetRoot().FindChildByKey(L"device", L"Group").FindChild(L"ledlist");
            for (XmlElem led = list.FindChild("led"); led.IsValid(); led = led.NextSibling("led")) ++leds;
        }
        return Request(4, "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          "<mode key=\"1\"><iscolorsynced>0</iscolorsynced>" + Leds(hue, leds) + "</mode></scene></device>");
    }
    // How often the status names the card (its connected device, its place
    // in the group and its elements).
    static size_t CardMentions(const std::string& status) {
        size_t n = 0;
        for (size_t at = status.find("\"Vga\""); at != std::string::npos; at = status.find("\"Vga\"", at + 1)) ++n;
        return n;
    }
    // Waits (a bounded while) until the status names the card so often (or,
    // with `fewer`, less often); the last status.
    bool AwaitMentions(size_t n, bool fewer, std::chrono::seconds limit, std::string& status) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            status = Call("get_QueryAllDeviceStatus");
            const size_t now = CardMentions(status);
            if (fewer ? now < n : now == n) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            ::usleep(100 * 1000);
        }
    }
    // The sleep notices of a logind on the bus.
    void SleepAndWake() {
        auto logind = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
        logind->requestName("org.freedesktop.login1");
        auto manager = sdbus::createObject(*logind, "/org/freedesktop/login1");
        manager->registerSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withParameters<bool>();
        manager->finishRegistration();
        for (bool sleeping : {true, false}) {
            manager->emitSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withArguments(sleeping);
            // The signals go out in order behind a call of the same sender.
            Call("get_QueryAllDeviceCap");
        }
    }
};

}  // namespace

// The service looks for the card while no server answers, and does not find
// it. The server is replaced (or the next one can run), and once it answers,
// the card is looked for again: the status names it as before, the stored
// profile lists it, and a request lights it.
TEST_P(ACardSoughtWithoutItsServer, IsFoundOnceTheNextServerAnswers) {
    SetProfile(WholeGroup("0.333333"));
    ASSERT_TRUE(AwaitCard("#00FF00")) << CardRgb();
    const size_t mentions = CardMentions(Call("get_QueryAllDeviceStatus"));
    ASSERT_GT(mentions, 0u);
    const pid_t service = m_bus->OwnerPid(host::kBusName);
    const pid_t server = AwaitGpuServer(service);
    ASSERT_GT(server, 0) << "the service runs no GPU server";

    // The servers' instance lock, taken as soon as no server holds it: the
    // servers that the service starts meanwhile end at once, so that the
    // search runs while no server answers, however late it comes after the
    // service replaced a server that stopped.
    plat::NamedMutex serverLock;
    auto holdTheServers = [&] {
        ASSERT_TRUE(serverLock.CreateOrOpen(gpulink::kServerInstanceLock));
        const plat::WaitResult locked = serverLock.Lock(60000);
        ASSERT_TRUE(locked == plat::WaitResult::Signalled || locked == plat::WaitResult::Abandoned);
    };
    if (GetParam().search == Search::Start) {
        m_bus->EndOwner(host::kBusName);
        ASSERT_NO_FATAL_FAILURE(holdTheServers());
        Call("get_QueryAllDeviceStatus");  // a new service, whose servers end at once
    } else {
        ASSERT_TRUE(testsupport::StopProcess(server));
        SetProfile(WholeGroup("0.333333"));  // finds the server stopped; the service kills it
        ASSERT_NO_FATAL_FAILURE(holdTheServers());
        if (GetParam().search == Search::Refresh)
            SetProfile(testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/refresh.xml"));
        else
            SleepAndWake();
    }
    std::string status;
    ASSERT_TRUE(AwaitMentions(mentions, true, std::chrono::seconds(10), status))
        << "the card was found without a server that answers: " << status;
    if (serverLock.IsOpen()) {
        ASSERT_TRUE(serverLock.Unlock());
    }

    EXPECT_TRUE(AwaitMentions(mentions, false, std::chrono::seconds(45), status))
        << "the card was not found again: " << status;
    EXPECT_NE(testsupport::ReadFile(m_dir.File("bin/LastProfile.xml")).find("<connecteddevice key=\"Vga\">"),
              std::string::npos)
        << testsupport::ReadFile(m_dir.File("bin/LastProfile.xml"));
    SetProfile(WholeGroup("0.666667"));
    EXPECT_TRUE(AwaitCard("#0000FF")) << CardRgb();
}

INSTANTIATE_TEST_SUITE_P(Searches, ACardSoughtWithoutItsServer,
                         ::testing::Values(SearchCase{"Refresh", Search::Refresh}, SearchCase{"Resume", Search::Resume},
                                           SearchCase{"Start", Search::Start}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// --- the chips, the status and the stored profile agree ---------------------

namespace {

// The sync positions of the Group whose capability LED has the location
// name, in order.
std::vector<int> GroupPositions(const std::string& capability, const std::string& name) {
    std::vector<int> out;
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(capability))) return out;
    XmlElem list = doc.GetRoot().FindChildByKey(L"device", L"Group").FindChild(L"ledlist");
    for (XmlElem led = list.FindChild("led"); led.IsValid(); led = led.NextSibling("led")) {
        std::string text;
        std::wstring key;
        led.FindChild("locationname").GetText(text);
        led.GetKey(key);
        if (text == name) out.push_back(std::stoi(plat::WideToUtf8(key)));
    }
    return out;
}

// Led elements with these keys, each holding the fragment.
std::string KeyedLeds(const std::vector<int>& keys, const std::string& fragment) {
    std::string x;
    for (int k : keys) x += "<led key=\"" + std::to_string(k) + "\">" + fragment + "</led>";
    return x;
}

std::string GroupScene(int mode, const std::string& leds) {
    return Request(4, "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"" +
                          std::to_string(mode) + "\">" + leds + "</mode></scene></device>");
}

std::string Colour(const char* hue, int speed = 0, int direction = 0) {
    return std::string("<hue>") + hue + "</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>" +
           std::to_string(speed) + "</speed><direction>" + std::to_string(direction) + "</direction>";
}

// The stored strip orders: "3/R" -> "2".
std::map<std::string, std::string> StripOrders(const std::string& profile) {
    std::map<std::string, std::string> out;
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(profile))) return {{"unparsable", profile}};
    XmlElem adjust = doc.GetRoot().FindChild("strip_rgb_adjust");
    for (XmlElem s = adjust.FindChild("srtip_led"); s.IsValid(); s = s.NextSibling("srtip_led")) {
        std::wstring key;
        s.GetKey(key);
        const std::string led = plat::WideToUtf8(key);
        for (const char* channel : {"R", "B", "G"}) {
            std::string text;
            s.FindChildByKey("order", channel).GetText(text);
            out[led + "/" + channel] = text;
        }
    }
    return out;
}

// The settings whose values differ between two documents, or that one of
// them lacks: "path: a | b".
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [path, value] : a) {
        const auto other = b.find(path);
        if (other == b.end() || other->second != value)
            out.push_back(path + ": " + value + " | " + (other == b.end() ? "missing" : other->second));
    }
    for (const auto& [path, value] : b)
        if (!a.count(path)) out.push_back(path + ": missing | " + value);
    return out;
}

constexpr const char* kBoardChips[] = {"mb-master", "mb-slave"};
constexpr const char* kModuleChips[] = {"dimm0", "dimm1"};

class ServiceAgreement : public ServiceOnRig {
protected:
    std::string Status() { return Call("get_QueryAllDeviceStatus"); }
    std::string Stored() const { return testsupport::ReadFile(m_dir.File("bin/LastProfile.xml")); }
    // Ends the service; the next call starts it with its start-up restore.
    void Restart() {
        m_bus->EndOwner(host::kBusName);
        Status();
    }
    // Waits a bounded while until `holds` does.
    template <class F>
    static bool Await(F holds) {
        for (int i = 0; i < 200; ++i) {
            if (holds()) return true;
            ::usleep(50 * 1000);
        }
        return holds();
    }
    // What every LED of the chip shows, as the rig saves it.
    json Leds(const std::string& chip) const {
        const json c = Chip(chip);
        return c.is_null() ? json() : c["leds"];
    }
    // The effect names the LEDs of the rig's parts show, one a LED, by
    // the parts' state keys.
    std::vector<std::string> Effects(std::initializer_list<const char*> parts) const {
        std::vector<std::string> out;
        for (const char* key : parts) {
            json state;
            try {
                state = json::parse(testsupport::ReadFile(m_dir.File(std::string("state/") + key + ".json")));
            } catch (const json::exception&) {
                out.push_back(std::string(key) + ": no state");
                continue;
            }
            for (const json& l : state["leds"]) out.push_back(l["mode"].get<std::string>());
        }
        return out;
    }
    // A part's saved state ("null" when there is none yet).
    json State(const std::string& key) const {
        try {
            return json::parse(testsupport::ReadFile(m_dir.File("state/" + key + ".json")));
        } catch (const json::exception&) {
            return nullptr;
        }
    }
    // The board's chips, the modules' and the graphics card.
    std::vector<std::string> GroupEffects() const {
        return Effects({"ledchip-mb-master", "ledchip-mb-slave", "ledchip-dimm0", "ledchip-dimm1", "graphics_cards"});
    }
    // Waits until the rig has saved the chips' last changes.
    static void Settle() { ::usleep(600 * 1000); }
};

}  // namespace

// The strip calibration shows its pattern until the next apply, and
// nothing of it is stored: neither the following request that saves nor a
// restart puts the board's mode or the strips' colour order anywhere but
// where the profile had them.
TEST_F(ServiceAgreement, TheStripCalibrationIsShownAndNeverStored) {
    SetProfile(StaticGroup("0.666667"));
    ASSERT_TRUE(AwaitStatic(kBlue));
    // Header 1 (LED 3) wired in another order.
    SetProfile(Request(12, "<device key=\"Mainboard\"><led key=\"3\">210</led></device>"));
    Settle();
    const json shown = Leds("mb-master");
    const auto orders = StripOrders(Stored());
    ASSERT_EQ(orders.at("3/R"), "2") << Stored();
    const struct {
        const char* name;
        std::string request;
    } saves[] = {
        {"a request that applies nothing", Request(4, "")},
        {"an alignment", testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/align.xml")},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        SetProfile(Request(11, "<device key=\"Mainboard\"><mode key=\"1\"><led key=\"3\"><hue>0.333333</hue></led>"
                               "</mode></device>"));
        EXPECT_TRUE(Await([&] { return Leds("mb-master")[3]["mode"] == "direct"; })) << Chip().dump();
        SetProfile(c.request);
        EXPECT_EQ(GroupS0(Stored(), L""), "1");
        EXPECT_EQ(StripOrders(Stored()), orders);
        Restart();
        EXPECT_EQ(GroupS0(Status(), L""), "1");
        EXPECT_TRUE(Await([&] { return Leds("mb-master") == shown; })) << Leds("mb-master").dump() << "\n"
                                                                        << shown.dump();
    }
}

// Every device of the group takes the group's mode, whichever positions a
// request names; the chips, the status and the restart agree on it.
TEST_F(ServiceAgreement, EveryDeviceOfTheGroupRunsTheGroupMode) {
    const std::vector<int> modules = GroupPositions(Call("get_QueryAllDeviceCap"), "GSkillDram");
    ASSERT_EQ(modules.size(), 10u);
    const struct {
        const char* name;
        int mode;
        std::vector<int> positions;
    } steps[] = {
        // Right after the first start, whose colour cycle the modules run.
        {"a static board", 1, {0, 1, 2, 3, 4, 5, 6}},
        {"breathing on two LEDs of the master", 2, {0, 1}},
        {"static modules", 1, modules},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        SetProfile(GroupScene(s.mode, KeyedLeds(s.positions, Colour("0.666667"))));
        const std::string effect = sim::LedChip::EffectName(s.mode);
        // 5 + 2 board LEDs, 5 on each module, the card's one.
        const std::vector<std::string> all(18, effect);
        EXPECT_TRUE(Await([&] { return GroupEffects() == all; })) << testing::PrintToString(GroupEffects());
        EXPECT_EQ(GroupS0(Status(), L""), std::to_string(s.mode));
        // The effects of the microphone and of the monitor (its mode
        // register), as a restart finds them.
        auto others = [this] {
            const json mic = State("microphone_bridge"), hid = State("hid_devices");
            return json{mic.is_null() ? json() : mic["leds"][0]["mode"],
                        hid.is_null() ? json() : hid["monitor"]["registers"][0x21]};
        };
        const json shown = others();
        const std::string stored = Stored();
        Restart();
        EXPECT_TRUE(Await([&] { return GroupEffects() == all; })) << testing::PrintToString(GroupEffects());
        EXPECT_TRUE(Await([&] { return others() == shown; })) << others().dump() << "\n" << shown.dump();
        EXPECT_EQ(GroupS0(Status(), L""), std::to_string(s.mode));
        EXPECT_EQ(Differences(LedSettings(Stored()), LedSettings(stored)), std::vector<std::string>{});
    }
}

// A board chip has one speed and one direction register for each state:
// every LED of it reports the one value the chip runs, before and after a
// restart, whatever values the request gave its LEDs one by one.
TEST_F(ServiceAgreement, EveryLedOfABoardChipReportsTheChipsOneSpeedAndDirection) {
    const struct {
        const char* name;
        std::string request;
        std::string scene;  // status path of the LEDs, up to the LED key
        uint8_t speedRegister;
    } cases[] = {
        {"running state",
         GroupScene(2, "<led key=\"0\">" + Colour("0.0", 2, 0) + "</led><led key=\"1\">" + Colour("0.0", 1, 1) +
                           "</led><led key=\"2\">" + Colour("0.0", -1, 0) + "</led><led key=\"5\">" +
                           Colour("0.0", 2, 1) + "</led><led key=\"6\">" + Colour("0.0", -2, 0) + "</led>"),
         "Group/S0/2/", 0x22},
        // The power-off settings of LEDs 0 to 2 only: the headers keep none
        // of their own.
        {"power-off state",
         Request(4, "<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">" +
                        KeyedLeds({0, 1, 2}, Colour("0.0", -1, -1)) + "</mode></scene></device>"),
         "Mainboard/Non-S0/1/", 0x26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetProfile(c.request);
        Settle();
        auto expectChipValues = [&](const std::map<std::string, std::string>& status) {
            int key = 0;
            for (const char* name : kBoardChips) {
                const json chip = Chip(name);
                ASSERT_FALSE(chip.is_null()) << name;
                const int speed = static_cast<int8_t>(Register(chip, c.speedRegister));
                const int direction = static_cast<int8_t>(Register(chip, c.speedRegister + 1));
                for (size_t i = 0; i < chip["leds"].size(); ++i, ++key) {
                    const std::string led = c.scene + std::to_string(key) + "/";
                    EXPECT_EQ(status.count(led + "speed") ? status.at(led + "speed") : "missing", std::to_string(speed))
                        << led;
                    EXPECT_EQ(status.count(led + "direction") ? status.at(led + "direction") : "missing",
                              std::to_string(direction))
                        << led;
                }
            }
        };
        const auto before = LedSettings(Status());
        expectChipValues(before);
        const std::string stored = Stored();
        Restart();
        Settle();
        const auto after = LedSettings(Status());
        expectChipValues(after);
        EXPECT_EQ(Differences(after, before), std::vector<std::string>{});
        EXPECT_EQ(Differences(LedSettings(Stored()), LedSettings(stored)), std::vector<std::string>{});
    }
}

// The blank-out darkens the devices outside the group that keep settings
// of their own too (the modules, the microphone), and its end brings back
// what each of them showed.
TEST_F(ServiceAgreement, TheBlankOutDarkensTheDevicesOutsideTheGroupAndItsEndBringsThemBack) {
    SetProfile(Request(7, "<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device>"
                          "<device key=\"KyvAudioDevices_Microphone\"><ingroup>0</ingroup></device></devicelist>"));
    SetProfile(StaticGroup("0.666667"));
    Settle();
    // Mode and colour of every LED of the modules and of the microphone.
    auto outside = [this] {
        std::vector<std::string> out;
        for (const char* name : kModuleChips)
            for (const json& l : Leds(name)) out.push_back(l["mode"].get<std::string>() + " " + l["rgb"].get<std::string>());
        const json mic = State("microphone_bridge");
        if (!mic.is_null())
            for (const json& l : mic["leds"]) out.push_back(l["mode"].get<std::string>() + " " + l["rgb"].get<std::string>());
        return out;
    };
    const std::vector<std::string> shown = outside();
    ASSERT_EQ(shown.size(), 11u) << testing::PrintToString(shown);
    auto dark = [&] {
        for (const std::string& led : outside())
            if (led != "off #000000" && led.find(" #000000") == std::string::npos) return false;
        return true;
    };
    SetProfile(Request(9, ""));
    EXPECT_TRUE(Await(dark)) << testing::PrintToString(outside());
    SetProfile(Request(10, ""));
    EXPECT_TRUE(Await([&] { return outside() == shown; })) << testing::PrintToString(outside()) << "\n"
                                                         << testing::PrintToString(shown);
}

// After the first start, a reset and a refresh the status is what a
// restart gives: no record changes with it, and the modules report the
// speed their chips run.
TEST_F(ServiceAgreement, ARestartAfterAStartAResetOrARefreshChangesNoRecord) {
    const std::vector<int> modules = GroupPositions(Call("get_QueryAllDeviceCap"), "GSkillDram");
    ASSERT_EQ(modules.size(), 10u);
    const std::string reset = testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/reset.xml");
    const std::string refresh =
        testsupport::ReadFile(testsupport::SourceDir() + "/service/manager/fuzz/seeds/refresh.xml");
    const struct {
        const char* name;
        std::vector<std::string> requests;
    } cases[] = {
        {"the first start", {}},
        {"a reset", {reset}},
        {"a refresh", {refresh}},
        {"breathing modules, then a reset", {GroupScene(2, KeyedLeds(modules, Colour("0.333333", 1, 1))), reset}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& r : c.requests) SetProfile(r);
        Settle();
        const std::string status = Status();
        const auto before = LedSettings(status);
        const std::string mode = GroupS0(status, L"");
        // The modules' LEDs report what their chips run.
        size_t at = 0;
        for (const char* name : kModuleChips) {
            const json leds = Leds(name);
            ASSERT_FALSE(leds.is_null()) << name;
            for (const json& l : leds) {
                const std::string led = "Group/S0/" + mode + "/" + std::to_string(modules.at(at++)) + "/";
                EXPECT_EQ(before.count(led + "speed") ? before.at(led + "speed") : "missing",
                          std::to_string(l["speed"].get<int>()))
                    << led;
                EXPECT_EQ(before.count(led + "direction") ? before.at(led + "direction") : "missing",
                          std::to_string(l["direction"].get<int>()))
                    << led;
            }
        }
        const std::string stored = Stored();
        Restart();
        EXPECT_EQ(Differences(LedSettings(Status()), before), std::vector<std::string>{});
        EXPECT_EQ(Differences(LedSettings(Stored()), LedSettings(stored)), std::vector<std::string>{});
    }
}

// The monitor leaves the group while the group's colour is on its four
// LEDs: its chip shows on every LED the colour that its own element of the
// status and of LastProfile.xml gives, and a restart changes none of them.
TEST_F(ServiceAgreement, TheMonitorOutsideTheGroupShowsAndKeepsItsFourStoredLeds) {
    const std::vector<int> monitor = GroupPositions(Call("get_QueryAllDeviceCap"), "KyvDisplay");
    ASSERT_EQ(monitor.size(), 4u);
    SetProfile(GroupScene(2, KeyedLeds(monitor, Colour("0.259506"))));
    SetProfile(Request(7, "<devicelist><device key=\"KyvDisplay\"><ingroup>0</ingroup></device></devicelist>"));
    Settle();
    // Mode and colour (R | G << 8 | B << 16) of each LED of the chip, and
    // what the monitor's element of a profile gives them.
    auto chip = [this] {
        std::vector<std::string> out;
        const json hid = State("hid_devices");
        if (hid.is_null()) return out;
        const json& r = hid["monitor"]["registers"];
        out.push_back("mode " + std::to_string(r[0x21].get<int>()) + (r[0x20].get<int>() ? " direct" : ""));
        for (int i = 0; i < 4; ++i) {
            const int at = 0x10 + 3 * i;  // red, blue, green
            out.push_back(std::to_string(r[at].get<int>() | r[at + 2].get<int>() << 8 | r[at + 1].get<int>() << 16));
        }
        return out;
    };
    auto element = [](const std::string& profile) {
        std::vector<std::string> out;
        const auto settings = LedSettings(profile);
        const auto mode = [&] {
            for (const auto& [path, text] : settings)
                if (path.rfind("KyvDisplay/S0/", 0) == 0) return path.substr(14, path.find('/', 14) - 14);
            return std::string("none");
        }();
        out.push_back("mode " + mode);
        for (int i = 0; i < 4; ++i) {
            const auto it = settings.find("KyvDisplay/S0/" + mode + "/" + std::to_string(i) + "/color");
            out.push_back(it == settings.end() ? "missing" : it->second);
        }
        return out;
    };
    const std::vector<std::string> shown = chip();
    EXPECT_EQ(element(Status()), shown);
    EXPECT_EQ(element(Stored()), shown);
    const std::string stored = Stored();
    Restart();
    EXPECT_TRUE(Await([&] { return chip() == shown; })) << testing::PrintToString(chip()) << "\n"
                                                      << testing::PrintToString(shown);
    EXPECT_EQ(element(Status()), shown);
    EXPECT_EQ(Differences(LedSettings(Stored()), LedSettings(stored)), std::vector<std::string>{});
}

// --- a capture helper that its user holds --------------------------------

namespace {

// The music effect records the desk of nobody, whom the fake logind names;
// the capture helper is the capture tests' stand-in, which streams as a
// real helper would and, unlike the real one, lets its user trace it.
class ServiceWithNobodysHelper : public ServiceOnRig {
protected:
    ServiceWithNobodysHelper() {
        // The service finds the desk's server through logind alone.
        if (const char* s = std::getenv("PULSE_SERVER")) m_pulseServer = s;
        ::unsetenv("PULSE_SERVER");
    }
    ~ServiceWithNobodysHelper() override {
        if (m_pulseServer) ::setenv("PULSE_SERVER", m_pulseServer->c_str(), 1);
    }
    void SetUp() override {
        if (!CanBecomeNobody()) GTEST_SKIP() << "the helper runs as nobody, which takes root";
        ServiceOnRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testsupport::WriteFile(m_dir.File("bin/LiroCaptureHelper"),
                               "#!/bin/bash\nexec " + testsupport::BuildDir() + "/tests/CaptureHelperStandIn stream\n");
        ASSERT_EQ(::chmod(m_dir.File("bin/LiroCaptureHelper").c_str(), 0755), 0);
        uid_t uid = 0;
        gid_t gid = 0;
        ASSERT_TRUE(testsupport::NobodyIds(&uid, &gid));
        testsupport::FakeLogind::Session desk;
        desk.uid = uid;
        desk.gid = gid;
        desk.runtimePath = m_dir.File("run");
        m_logind = std::make_unique<testsupport::FakeLogind>(m_bus->Address(), desk);
    }
    void TearDown() override {
        m_logind.reset();
        ServiceOnRig::TearDown();
    }

    std::unique_ptr<testsupport::FakeLogind> m_logind;

private:
    std::optional<std::string> m_pulseServer;
};

// A tracer of nobody's that attaches to the process and never lets go
// until it is killed.
class HeldByItsUser {
public:
    explicit HeldByItsUser(pid_t pid)
        : m_tracer([this, pid] {
              if (!BecomeNobody()) return 100;
              m_attached.Send(::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0 ? 1 : 0);
              for (;;) ::pause();
          }) {
        char ok = 0;
        m_ok = m_attached.Receive(&ok) && ok == 1;
    }
    ~HeldByItsUser() { LetGo(); }
    bool Ok() const { return m_ok; }
    void LetGo() {
        if (m_done) return;
        m_done = true;
        m_tracer.Kill(SIGKILL);
        m_tracer.Wait();
    }

private:
    testsupport::Pipe m_attached;
    testsupport::ChildProcess m_tracer;
    bool m_ok = false;
    bool m_done = false;
};

}  // namespace

// While the desk's user traces their capture helper and never lets it go,
// a request that stops the music is answered within two seconds, and the
// service ends within five seconds of a SIGTERM that comes meanwhile.
TEST_F(ServiceWithNobodysHelper, AHelperThatItsUserHoldsHoldsNeitherARequestNorTheServicesEnd) {
    struct Case {
        const char* what;
        bool terminate;
    } cases[] = {{"a static request", false}, {"SIGTERM during it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetProfile(Request(4, "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                              "<mode key=\"19\"></mode></scene></device>"));
        const pid_t service = m_bus->OwnerPid(host::kBusName);
        ASSERT_GT(service, 0);
        pid_t helper = -1;
        for (int i = 0; i < 600 && helper < 0; ++i) {
            helper = testsupport::ChildRunning(service, "CaptureHelperStandIn");
            if (helper < 0) ::usleep(50 * 1000);
        }
        ASSERT_GT(helper, 0) << "the music started no capture helper";
        HeldByItsUser tracer(helper);
        ASSERT_TRUE(tracer.Ok()) << "nobody could not trace the helper";

        auto requests = [&] {
            const std::string log = testsupport::ReadFile(m_bus->Log());
            size_t n = 0;
            for (size_t at = log.find("Into SetProfile."); at != std::string::npos; at = log.find("Into SetProfile.", at + 1))
                ++n;
            return n;
        };
        const size_t before = requests();
        auto answer = std::async(std::launch::async, [&] {
            const auto start = std::chrono::steady_clock::now();
            try {
                auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
                auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
                proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface)
                    .withTimeout(std::chrono::seconds(10)).withArguments(std::string("Group"), StaticGroup("0.0"));
            } catch (const sdbus::Error&) {
                return std::chrono::milliseconds(-1);
            }
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        });
        if (!c.terminate) {
            const std::chrono::milliseconds took = answer.get();
            EXPECT_TRUE(took >= std::chrono::milliseconds(0) && took < std::chrono::seconds(2))
                << "answered after " << took.count() << " ms (-1: never)";
            tracer.LetGo();
            EXPECT_TRUE(AwaitStatic(kRed)) << Chip().dump();
        } else {
            for (int i = 0; i < 1000 && requests() == before; ++i) ::usleep(10 * 1000);
            ASSERT_GT(requests(), before) << "the request did not reach the service";
            ASSERT_EQ(::kill(service, SIGTERM), 0);
            const bool gone = AwaitGone(service, std::chrono::seconds(5));
            EXPECT_TRUE(gone) << "the service still runs 5 s after SIGTERM";
            tracer.LetGo();
            if (!gone) ::kill(service, SIGKILL);
            answer.wait();
            for (int i = 0; i < 400 && m_bus->OwnerPid(host::kBusName) == service; ++i) ::usleep(10 * 1000);
        }
    }
}

namespace {

// A part's saved state without its frame counters, which move on while an
// effect runs.
json WithoutFrames(json state) {
    if (state.is_object()) {
        state.erase("frame");
        for (auto& [key, value] : state.items()) value = WithoutFrames(value);
    } else if (state.is_array()) {
        for (auto& value : state) value = WithoutFrames(value);
    }
    return state;
}

}  // namespace

// The graphics card outside the group, the keyboard and the mouse show
// the colours that their own elements of a request give them; the status
// and LastProfile.xml hold those colours, and a restart shows them again.
TEST_F(ServiceAgreement, TheCardOutsideTheGroupTheKeyboardAndTheMouseKeepTheirColoursOverARestart) {
    SetProfile(Request(7, "<devicelist><device key=\"Vga\"><ingroup>0</ingroup></device></devicelist>"));
    SetProfile(Request(4, OwnScene("Vga", "1", "0.333333") + OwnScene("Keyboard", "1", "0.333333") +
                              OwnScene("Mouse", "1", "0.666667")));
    Settle();
    // What the card, the keyboard and the mice show.
    auto shown = [this] {
        const json cards = State("graphics_cards"), hid = State("hid_devices");
        json out = json::object();
        if (!cards.is_null()) out["card"] = cards["leds"];
        if (!hid.is_null())
            for (const char* part : {"keyboard", "sicor-mouse", "kyvnew-mouse"}) out[part] = hid[part];
        return WithoutFrames(out);
    };
    const json lit = shown();
    ASSERT_TRUE(lit.contains("card") && lit.contains("keyboard")) << lit.dump();
    EXPECT_EQ(lit["card"][0]["rgb"], "#00FF00") << lit.dump();
    EXPECT_EQ(lit["keyboard"]["effectColor"], 0x00FF00) << lit.dump();
    EXPECT_EQ(lit["sicor-mouse"]["leds"][0]["rgb"], "#0000FF") << lit.dump();
    // LastProfile.xml holds what they show; the status, which lists them
    // only in the group, has no place for them.
    const auto status = LedSettings(Status());
    const auto stored = LedSettings(Stored());
    const struct {
        const char* led;
        uint32_t rgb;
    } expected[] = {{"Vga/S0/1/0/color", 0x00FF00}, {"Keyboard/S0/1/0/color", 0x00FF00}, {"Mouse/S0/1/0/color", 0x0000FF}};
    for (const auto& e : expected) {
        const auto it = stored.find(e.led);
        EXPECT_TRUE(it != stored.end() && PackedToRgb(it->second) == e.rgb) << e.led << " in LastProfile.xml";
        EXPECT_EQ(status.count(e.led), 0u) << e.led << " in the status";
    }

    Restart();
    EXPECT_TRUE(Await([&] { return shown() == lit; })) << shown().dump() << "\n" << lit.dump();
    EXPECT_EQ(Differences(LedSettings(Status()), status), std::vector<std::string>{});
    EXPECT_EQ(Differences(LedSettings(Stored()), stored), std::vector<std::string>{});
}

namespace {

int g_stopAtLockStep = 0;
int g_lockStepsSeen = 0;

void StopAtLockStep(plat::LockStep) {
    if (++g_lockStepsSeen == g_stopAtLockStep) ::raise(SIGSTOP);
}

// The keys of the root's children of that name ("connecteddevice").
std::vector<std::string> KeysOf(const std::string& profile, const char* name) {
    XmlDoc doc;
    if (!doc.Parse(plat::Utf8ToWide(profile)) || !doc.GetRoot().IsValid()) return {"unparsable"};
    std::vector<std::string> out;
    for (XmlElem e = doc.GetRoot().FindChild(name); e.IsValid(); e = e.NextSibling(name)) {
        std::wstring key;
        e.GetKey(key);
        out.push_back(plat::WideToUtf8(key));
    }
    return out;
}

}  // namespace

// Another of root's processes is killed in its take of the Super-I/O lock,
// at each step of it in turn and once it has the lock: the next start finds
// every device, the boards too, and LastProfile.xml keeps them.
TEST_F(ServiceAgreement, AStartAfterAProcessWasKilledTakingTheBoardsLockFindsEveryDevice) {
    const std::vector<std::string> devices = KeysOf(Status(), "connecteddevice");
    ASSERT_NE(std::find(devices.begin(), devices.end(), "Mainboard_Master"), devices.end()) << Status();
    bool through = false;
    int n = 1;
    for (; !through && n < 16; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        m_bus->EndOwner(host::kBusName);
        testsupport::ChildProcess taker([&] {
            plat::NamedLockEvent lock;
            if (!lock.CreateOrOpen(vx::NCTSmbus::kLockName)) return 1;
            g_stopAtLockStep = n;
            plat::SetLockStepHook(&StopAtLockStep);
            return lock.Take(0) == plat::WaitResult::Signalled ? 0 : 2;
        });
        through = !taker.WaitUntilStoppedOrEnded();
        taker.Kill(SIGKILL);
        EXPECT_EQ(taker.Wait(), through ? 0 : 128 + SIGKILL);
        const std::string status = Status();
        EXPECT_EQ(KeysOf(status, "connecteddevice"), devices) << status;
        EXPECT_TRUE(Await([&] { return KeysOf(Stored(), "connecteddevice") == devices; })) << Stored();
    }
    EXPECT_TRUE(through);
    EXPECT_GE(n, 5) << "killed at too few steps";
}
