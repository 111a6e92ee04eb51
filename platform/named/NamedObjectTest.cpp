#include "named/NamedObject.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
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
#include "TempDir.h"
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

TEST(NamedObjectFileName, MapsWindowsNamesIntoTheNamespace) {
    ScopedObjectNamespace scope;
    struct Case {
        const char* ns;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"", "Global\\BRENLO_SIO_MUTEX", "liro.Global.BRENLO_SIO_MUTEX"},
        {"", "Global\\myfilemappingobject", "liro.Global.myfilemappingobject"},
        {"", "Local\\a\\b", "liro.Local.a.b"},
        {"", "NoPrefix", "liro.NoPrefix"},
        {"t1.", "Global\\X", "liro.t1.Global.X"},
        {"", "Case\\Matters", "liro.Case.Matters"},
        // Names that cannot be file names.
        {"", "", ""},
        {"", "Global\\a/b", ""},
        {"", std::string("Global\\a\0b", 10), ""},
        {"", "Global\\" + std::string(300, 'x'), ""},
        {"bad/ns.", "Global\\X", ""},
    };
    for (const auto& c : cases) {
        ::setenv("LIRO_OBJECT_NAMESPACE", c.ns, 1);
        EXPECT_EQ(plat::NamedObjectFileName(c.name), c.path) << c.ns << " " << c.name;
    }
    ::unsetenv("LIRO_OBJECT_NAMESPACE");
    EXPECT_EQ(plat::ObjectNamespace(), "");
    EXPECT_EQ(plat::NamedObjectFileName("Global\\X"), "liro.Global.X");
}

TEST(NamedObject, NamespacesKeepObjectsApart) {
    auto first = std::make_unique<ScopedObjectNamespace>();
    plat::NamedEvent a;
    ASSERT_TRUE(a.CreateOrOpen("Global\\Shared", false, true));
    EXPECT_TRUE(fs::exists(plat::ObjectFolder() + "/liro." + first->Namespace() + "Global.Shared"));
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

// A creator stopped between creating an object and writing its header: in
// a child that waits inside the set-up, as long as the test lets it live.
class HalfMadeObject : public ::testing::Test {
protected:
    static constexpr const char* kName = "Global\\HalfMade";

    void StartCreator() {
        creator = std::make_unique<ChildProcess>([this] {
            plat::detail::SharedObject object;
            object.CreateOrOpen(kName, plat::detail::ObjectKind::Event, 256, 0600, [this](void*) {
                ready.Send();
                for (;;) ::pause();
            });
            return 1;
        });
        ASSERT_TRUE(ready.Receive());
    }
    void KillCreator() {
        creator->Kill(SIGKILL);
        EXPECT_EQ(creator->Wait(), 128 + SIGKILL);
    }
    // The object works as a fresh one: the initial state of this creator.
    static void ExpectFreshEvent(plat::NamedEvent& event) {
        EXPECT_FALSE(event.AlreadyExisted());
        EXPECT_EQ(event.Wait(0), plat::WaitResult::Signalled);
        plat::NamedEvent other;
        ASSERT_TRUE(other.Open(kName));
        EXPECT_TRUE(other.Set());
        EXPECT_EQ(event.Wait(0), plat::WaitResult::Signalled);
    }

    ScopedObjectNamespace scope;
    Pipe ready;
    std::unique_ptr<ChildProcess> creator;
};

// While the creator lives, openers wait a short while on the clock and
// give up; once it has died, the next one makes the object afresh.
TEST_F(HalfMadeObject, OpenersWaitForALiveCreatorAndReplaceADeadOnesObject) {
    StartCreator();
    {
        plat::FakeClock clock;
        plat::ScopedClock useClock(clock);
        plat::CapturingLogSink log;
        plat::NamedEvent event;
        EXPECT_FALSE(event.CreateOrOpen(kName, false, true));
        EXPECT_EQ(event.LastError(), ETIMEDOUT);
        EXPECT_GE(clock.TotalSlept(), 1000u);
        EXPECT_LE(clock.TotalSlept(), 1100u);
        EXPECT_TRUE(log.Contains("never set up"));
    }
    KillCreator();
    plat::CapturingLogSink log;
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, false, true));
    ExpectFreshEvent(event);
    EXPECT_TRUE(log.Contains("left half-made"));
}

// Open alone makes nothing: the dead creator's object is gone, as if it had
// never been made.
TEST_F(HalfMadeObject, OpenFindsNothingWhereADeadCreatorLeftHalfAnObject) {
    StartCreator();
    KillCreator();
    plat::NamedEvent event;
    EXPECT_FALSE(event.Open(kName));
    EXPECT_EQ(event.LastError(), ENOENT);
    EXPECT_FALSE(fs::exists(scope.ObjectFile(kName)));
    ASSERT_TRUE(event.CreateOrOpen(kName, false, true));
    ExpectFreshEvent(event);
}

// A creator that died right after creating the object, before sizing it,
// or after sizing it: nobody holds the object's lock.
TEST_F(HalfMadeObject, ObjectsOfACreatorThatDiedAtOnceAreReplaced) {
    for (off_t size : {off_t(0), off_t(4096)}) {
        SCOPED_TRACE(size);
        std::string path = plat::NamedObjectFile(kName);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        plat::NamedEvent event;
        ASSERT_TRUE(event.CreateOrOpen(kName, false, true));
        ExpectFreshEvent(event);
        event.Close();
        EXPECT_TRUE(plat::RemoveNamedObject(kName));
    }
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

// --- where objects live, and what another user can do to them ---------------

namespace {

using testsupport::TempDir;

std::string Folder(const TempDir& dir, const std::string& name, mode_t mode) {
    std::string path = dir.File(name);
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// A folder that anybody but its user could write to, or put another folder
// in the place of, is no place for objects.
TEST(NamedObjectFolder, OnlyAFolderThatNobodyElseCanChangeIsUsed) {
    TempDir dir;
    const bool other = testsupport::CanBecomeNobody();
    auto theirs = [](const std::string& path) {
        EXPECT_TRUE(testsupport::GiveToNobody(path)) << path;
        return path;
    };
    struct Case {
        const char* what;
        std::function<std::string()> make;
        bool safe;
        bool needsOtherUser;
    };
    const Case cases[] = {
        {"closed to others", [&] { return Folder(dir, "closed", 0700); }, true, false},
        {"readable by others", [&] { return Folder(dir, "readable", 0755); }, true, false},
        {"below a sticky folder", [&] { Folder(dir, "tmp", 01777); return Folder(dir, "tmp/inner", 0700); }, true, false},
        {"writable by its group", [&] { return Folder(dir, "group", 0770); }, false, false},
        {"writable by all", [&] { return Folder(dir, "all", 0777); }, false, false},
        {"writable by all, sticky", [&] { return Folder(dir, "sticky", 01777); }, false, false},
        {"below a folder all may write", [&] { Folder(dir, "open", 0777); return Folder(dir, "open/inner", 0700); },
         false, false},
        {"below a folder its group may write",
         [&] {
             Folder(dir, "grouped", 0770);
             return Folder(dir, "grouped/inner", 0700);
         },
         false, false},
        {"a link to a fit folder",
         [&] {
             fs::create_directory_symlink(Folder(dir, "target", 0700), dir.File("link"));
             return dir.File("link");
         },
         false, false},
        {"a file",
         [&] {
             testsupport::WriteFile(dir.File("file"), "");
             return dir.File("file");
         },
         false, false},
        {"missing", [&] { return dir.File("missing"); }, false, false},
        {"relative", [] { return std::string("run/liro"); }, false, false},
        {"another user's", [&] { return theirs(Folder(dir, "theirs", 0700)); }, false, true},
        {"below another user's folder",
         [&] {
             theirs(Folder(dir, "their-parent", 0755));
             return Folder(dir, "their-parent/inner", 0700);
         },
         false, true},
    };
    for (const auto& c : cases) {
        if (c.needsOtherUser && !other) continue;
        std::string why;
        EXPECT_EQ(plat::detail::FolderIsSafe(c.make(), ::geteuid(), &why), c.safe) << c.what << ": " << why;
        if (!c.safe) {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

// Every way the service's parts open an object: the three kinds, and the
// lock events of the hardware locks.
std::vector<Kind> Openers() {
    std::vector<Kind> openers = Kinds();
    openers.push_back(MakeKind<plat::NamedLockEvent>(
        "lock event", [](plat::NamedLockEvent& h, const char* n, mode_t m) { return h.CreateOrOpen(n, true, m); }));
    return openers;
}

// Another user's file under an object's name, which that user keeps
// shrinking: no opener maps it, so none is killed by reading a page past
// its end.
TEST(NamedObjectAccess, AnotherUsersShrinkingFileIsTurnedDownBeforeItIsMapped) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    ScopedObjectNamespace scope;
    constexpr const char* kName = "Global\\Planted";
    testsupport::ShrinkingForeignFile planted(scope.ObjectFile(kName));
    ASSERT_TRUE(planted.Ready());

    for (const auto& opener : Openers()) {
        ChildProcess child([&] {
            plat::CapturingLogSink log;
            for (int i = 0; i < 20; ++i) {
                int error = 0;
                if (opener.create(kName, plat::kDefaultObjectMode, &error) || error != EACCES) return 10;
                if (opener.open(kName, &error) || error != EACCES) return 11;
            }
            return 0;
        });
        EXPECT_EQ(child.Wait(), 0) << opener.what << " (10, 11: taken; " << 128 + SIGBUS
                                   << ", or 1 under AddressSanitizer: killed by SIGBUS)";
    }
    EXPECT_TRUE(fs::exists(scope.ObjectFile(kName)));  // left alone
}

// Another local user makes and holds a lock of the same name: it lands in
// that user's runtime folder, where root never looks, so root's processes
// neither find it nor wait for it. Root's folder takes nothing from it.
TEST(NamedObjectAccess, AnotherUsersObjectsStayInItsOwnFolder) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    ScopedObjectNamespace scope;
    constexpr const char* kName = "Global\\HeldElsewhere";
    TempDir runtime;
    ASSERT_TRUE(testsupport::GiveToNobody(runtime.Path()));
    const std::string rootsFile = scope.ObjectFile(kName);
    Pipe held, done;
    ChildProcess other([&] {
        auto fail = [&](int code) {
            held.Send(0);
            return code;
        };
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        if (!testsupport::BecomeNobody()) return fail(1);
        if (::open(rootsFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600) >= 0) return fail(2);
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(kName) || lock.Take(0) != plat::WaitResult::Signalled) return fail(3);
        if (plat::NamedObjectFile(kName) != runtime.File(plat::NamedObjectFileName(kName))) return fail(4);
        held.Send(1);
        done.Receive();
        return 0;
    });
    char state = 0;
    ASSERT_TRUE(held.Receive(&state));
    ASSERT_EQ(state, 1) << "code " << other.Wait();

    plat::NamedLockEvent lock;
    ASSERT_TRUE(lock.CreateOrOpen(kName));
    EXPECT_FALSE(lock.AlreadyExisted());
    EXPECT_EQ(lock.Take(0), plat::WaitResult::Signalled);
    done.Send();
    EXPECT_EQ(other.Wait(), 0);
}

// A user's runtime folder that is not that user's alone is not used: the
// user's objects are made nowhere rather than where others can reach them.
TEST(NamedObjectAccess, ARuntimeFolderThatOthersCanChangeIsNotUsed) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    ScopedObjectNamespace scope;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    struct Case {
        const char* what;
        mode_t mode;
        bool theirs;
        bool used;
    } cases[] = {
        {"the user's, closed", 0700, true, true},
        {"the user's, open to all", 0777, true, false},
        {"root's", 0755, false, false},
    };
    for (const auto& c : cases) {
        const std::string folder = Folder(dir, c.what, c.mode);
        if (c.theirs) {
            ASSERT_TRUE(testsupport::GiveToNobody(folder));
        }
        ChildProcess user([&] {
            ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            if (!testsupport::BecomeNobody()) return 2;
            plat::CapturingLogSink log;
            plat::NamedEvent event;
            event.CreateOrOpen("Global\\Mine", false, false);
            return plat::NamedObjectFile("Global\\Mine").rfind(folder + "/", 0) == 0 ? 1 : 0;
        });
        EXPECT_EQ(user.Wait(), c.used ? 1 : 0) << c.what;
        EXPECT_EQ(fs::is_empty(folder), !c.used) << c.what;
    }
}

}  // namespace
