#include "named/NamedObject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ScopedObjectNamespace.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "named/NamedEvent.h"
#include "named/NamedMutex.h"
#include "named/NamedSharedMemory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::Pipe;
using testsupport::ScopedObjectNamespace;

TEST(NamedObjectPath, MapsWindowsNamesIntoTheNamespace) {
    ScopedObjectNamespace scope;
    struct Case {
        const char* ns;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"", "Global\\BRENLO_SIO_MUTEX", "/liro.Global.BRENLO_SIO_MUTEX"},
        {"", "Global\\myfilemappingobject", "/liro.Global.myfilemappingobject"},
        {"", "Local\\a\\b", "/liro.Local.a.b"},
        {"", "NoPrefix", "/liro.NoPrefix"},
        {"t1.", "Global\\X", "/liro.t1.Global.X"},
        {"", "Case\\Matters", "/liro.Case.Matters"},
        // Names that cannot be shared-memory names.
        {"", "", ""},
        {"", "Global\\a/b", ""},
        {"", std::string("Global\\a\0b", 10), ""},
        {"", "Global\\" + std::string(300, 'x'), ""},
        {"bad/ns.", "Global\\X", ""},
    };
    for (const auto& c : cases) {
        ::setenv("LIRO_OBJECT_NAMESPACE", c.ns, 1);
        EXPECT_EQ(plat::NamedObjectPath(c.name), c.path) << c.ns << " " << c.name;
    }
    ::unsetenv("LIRO_OBJECT_NAMESPACE");
    EXPECT_EQ(plat::ObjectNamespace(), "");
    EXPECT_EQ(plat::NamedObjectPath("Global\\X"), "/liro.Global.X");
}

TEST(NamedObject, NamespacesKeepObjectsApart) {
    auto first = std::make_unique<ScopedObjectNamespace>();
    plat::NamedEvent a;
    ASSERT_TRUE(a.CreateOrOpen("Global\\Shared", false, true));
    EXPECT_TRUE(fs::exists("/dev/shm/liro." + first->Namespace() + "Global.Shared"));
    {
        ScopedObjectNamespace second;
        plat::NamedEvent b;
        ASSERT_TRUE(b.CreateOrOpen("Global\\Shared", false, false));
        EXPECT_FALSE(b.AlreadyExisted());
        EXPECT_EQ(b.Wait(0), plat::WaitResult::TimedOut);
        EXPECT_EQ(second.Objects(), std::vector<std::string>{"liro." + second.Namespace() + "Global.Shared"});
    }
    // The inner scope removed only its own object and put the namespace back.
    EXPECT_EQ(plat::ObjectNamespace(), first->Namespace());
    plat::NamedEvent again;
    ASSERT_TRUE(again.Open("Global\\Shared"));
    EXPECT_EQ(again.Wait(0), plat::WaitResult::Signalled);

    std::string file = first->ObjectFile("Global\\Shared");
    first.reset();
    EXPECT_FALSE(fs::exists(file));
}

// Makes or opens one object of each kind. create returns the open handle,
// or null with the error.
struct Kind {
    const char* what;
    std::function<std::shared_ptr<void>(const char* name, mode_t mode, int* error)> create;
    std::function<bool(const char* name, int* error)> open;
};

template <class T, class CreateFn>
Kind MakeKind(const char* what, CreateFn createOrOpen) {
    return {what,
            [createOrOpen](const char* n, mode_t m, int* e) -> std::shared_ptr<void> {
                auto h = std::make_shared<T>();
                bool ok = createOrOpen(*h, n, m);
                *e = h->LastError();
                return ok ? h : nullptr;
            },
            [](const char* n, int* e) {
                T h;
                bool ok = h.Open(n);
                *e = h.LastError();
                return ok;
            }};
}

std::vector<Kind> Kinds() {
    return {
        MakeKind<plat::NamedEvent>(
            "event", [](plat::NamedEvent& h, const char* n, mode_t m) { return h.CreateOrOpen(n, false, false, m); }),
        MakeKind<plat::NamedMutex>("mutex",
                                   [](plat::NamedMutex& h, const char* n, mode_t m) { return h.CreateOrOpen(n, m); }),
        MakeKind<plat::NamedSharedMemory>(
            "shared memory",
            [](plat::NamedSharedMemory& h, const char* n, mode_t m) { return h.CreateOrOpen(n, 256, m); }),
    };
}

TEST(NamedObject, CreatedOwnerOnlyUnlessAskedOtherwise) {
    ScopedObjectNamespace scope;
    // A restrictive umask must not narrow an explicit mode either.
    mode_t savedMask = ::umask(077);
    for (const auto& kind : Kinds()) {
        int error = 0;
        auto priv = kind.create("Global\\Private", plat::kDefaultObjectMode, &error);
        auto group = kind.create("Global\\Group", 0660, &error);
        ASSERT_TRUE(priv && group) << kind.what;
        struct stat st {};
        ASSERT_EQ(::stat(scope.ObjectFile("Global\\Private").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << kind.what;
        EXPECT_EQ(st.st_uid, ::geteuid());
        ASSERT_EQ(::stat(scope.ObjectFile("Global\\Group").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u) << kind.what;
        scope.RemoveAll();
    }
    ::umask(savedMask);
}

TEST(NamedObject, OpenFailsWhenAbsentAndKindsDoNotMix) {
    ScopedObjectNamespace scope;
    auto kinds = Kinds();
    for (const auto& kind : kinds) {
        int error = 0;
        EXPECT_FALSE(kind.open("Global\\Absent", &error)) << kind.what;
        EXPECT_EQ(error, ENOENT) << kind.what;
        EXPECT_FALSE(kind.open("bad/name", &error)) << kind.what;
        EXPECT_EQ(error, EINVAL) << kind.what;
    }
    // Events, mutexes and mappings share one set of names.
    for (const auto& owner : kinds) {
        int error = 0;
        auto held = owner.create("Global\\Taken", 0600, &error);
        ASSERT_TRUE(held);
        for (const auto& other : kinds) {
            if (&other == &owner) continue;
            plat::CapturingLogSink log;
            EXPECT_FALSE(other.create("Global\\Taken", 0600, &error)) << owner.what << " / " << other.what;
            EXPECT_EQ(error, EINVAL);
            EXPECT_FALSE(other.open("Global\\Taken", &error)) << owner.what << " / " << other.what;
            EXPECT_EQ(error, EINVAL);
        }
        scope.RemoveAll();
    }
}

// What a creator that died half-way through leaves behind: the object
// exists, but its header was never written. Openers give up after a short
// wait on the clock instead of using it.
TEST(NamedObject, OpenersGiveUpOnAnObjectNeverSetUp) {
    ScopedObjectNamespace scope;
    std::string path = plat::NamedObjectPath("Global\\HalfMade");
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);

    plat::FakeClock clock;
    plat::ScopedClock useClock(clock);
    plat::CapturingLogSink log;
    plat::NamedEvent event;
    EXPECT_FALSE(event.CreateOrOpen("Global\\HalfMade", false, true));
    EXPECT_EQ(event.LastError(), ETIMEDOUT);
    EXPECT_GE(clock.TotalSlept(), 1000u);
    EXPECT_LE(clock.TotalSlept(), 1100u);
    EXPECT_TRUE(log.Contains("never set up"));

    // Removing it clears the way.
    EXPECT_TRUE(plat::RemoveNamedObject("Global\\HalfMade"));
    EXPECT_TRUE(event.CreateOrOpen("Global\\HalfMade", false, true));
    EXPECT_FALSE(event.AlreadyExisted());
}

TEST(NamedObject, RemoveLeavesOpenHandlesWorking) {
    ScopedObjectNamespace scope;
    plat::NamedEvent old;
    ASSERT_TRUE(old.CreateOrOpen("Global\\Gone", true, false));
    EXPECT_TRUE(plat::RemoveNamedObject("Global\\Gone"));
    EXPECT_FALSE(plat::RemoveNamedObject("Global\\Gone"));
    EXPECT_FALSE(fs::exists(scope.ObjectFile("Global\\Gone")));
    EXPECT_TRUE(old.Set());
    EXPECT_EQ(old.Wait(0), plat::WaitResult::Signalled);

    plat::NamedEvent fresh;
    ASSERT_TRUE(fresh.CreateOrOpen("Global\\Gone", true, false));
    EXPECT_FALSE(fresh.AlreadyExisted());
    EXPECT_EQ(fresh.Wait(0), plat::WaitResult::TimedOut);
}

// Several processes create the same objects at the same moment: exactly one
// of them creates each, and every one ends up with the same, fully set-up
// object.
TEST(NamedObject, ProcessesRacingToCreateShareOneObject) {
    ScopedObjectNamespace scope;
    constexpr int kRounds = 15;
    constexpr int kProcesses = 6;
    // Exit code: 10, plus 1 when the child created the event and 2 when it
    // created the block.
    constexpr int kBase = 10, kFailed = 20;
    for (int round = 0; round < kRounds; ++round) {
        std::string eventName = "Global\\RaceEvent" + std::to_string(round);
        std::string memoryName = "Global\\RaceMemory" + std::to_string(round);
        Pipe go;
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int p = 0; p < kProcesses; ++p)
            children.push_back(std::make_unique<ChildProcess>([&] {
                if (!go.Receive()) return kFailed;
                plat::NamedEvent event;
                plat::NamedSharedMemory memory;
                if (!event.CreateOrOpen(eventName, false, true) || !memory.CreateOrOpen(memoryName, 256))
                    return kFailed;
                // A second zero fill, or a second object, would lose counts.
                static_cast<std::atomic<uint32_t>*>(memory.Data())->fetch_add(1);
                return kBase + (event.AlreadyExisted() ? 0 : 1) + (memory.AlreadyExisted() ? 0 : 2);
            }));
        for (int p = 0; p < kProcesses; ++p) go.Send();
        int eventsCreated = 0, blocksCreated = 0;
        for (auto& child : children) {
            int code = child->Wait();
            ASSERT_GE(code, kBase) << "round " << round;
            ASSERT_LT(code, kBase + 4) << "round " << round;
            eventsCreated += (code - kBase) & 1;
            blocksCreated += ((code - kBase) & 2) >> 1;
        }
        EXPECT_EQ(eventsCreated, 1) << "round " << round;
        EXPECT_EQ(blocksCreated, 1) << "round " << round;

        plat::NamedEvent event;
        ASSERT_TRUE(event.Open(eventName));
        EXPECT_EQ(event.Wait(0), plat::WaitResult::Signalled);
        EXPECT_EQ(event.Wait(0), plat::WaitResult::TimedOut);
        plat::NamedSharedMemory memory;
        ASSERT_TRUE(memory.Open(memoryName));
        EXPECT_EQ(static_cast<std::atomic<uint32_t>*>(memory.Data())->load(), uint32_t(kProcesses));
    }
}

}  // namespace

// An object counts as private only while it is the caller's and closed to
// everyone else; a widened mode shows on handles that are already open.
template <class T, class CreateFn>
void CheckPrivacy(const char* what, CreateFn create) {
    ScopedObjectNamespace scope;
    T narrow, wide;
    ASSERT_TRUE(create(narrow, "Global\\Narrow", plat::kDefaultObjectMode)) << what;
    ASSERT_TRUE(create(wide, "Global\\Wide", 0660)) << what;
    EXPECT_TRUE(narrow.IsPrivate()) << what;
    EXPECT_FALSE(wide.IsPrivate()) << what;
    ASSERT_EQ(::chmod(scope.ObjectFile("Global\\Narrow").c_str(), 0604), 0);
    EXPECT_FALSE(narrow.IsPrivate()) << what;
    EXPECT_FALSE(T().IsPrivate()) << what;  // not open
}

TEST(NamedObject, PrivateMeansOwnUserAndNoOtherAccess) {
    CheckPrivacy<plat::NamedEvent>(
        "event", [](plat::NamedEvent& h, const char* n, mode_t m) { return h.CreateOrOpen(n, false, false, m); });
    CheckPrivacy<plat::NamedMutex>("mutex",
                                   [](plat::NamedMutex& h, const char* n, mode_t m) { return h.CreateOrOpen(n, m); });
    CheckPrivacy<plat::NamedSharedMemory>(
        "shared memory", [](plat::NamedSharedMemory& h, const char* n, mode_t m) { return h.CreateOrOpen(n, 256, m); });
}
