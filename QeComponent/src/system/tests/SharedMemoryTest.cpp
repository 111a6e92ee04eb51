/*
 * Checks that two SharedMemory objects given one name reach the same bytes, and that a block with
 * the wrong mode or too few bytes is refused. The same cases compile against either build, because
 * the local Create and Open wrappers hide the differing signatures. Each test declares its
 * ScopedObjectNamespace first, so it outlives the blocks made after it. The refusal tests plant a
 * block through plat::NamedSharedMemory directly, which lets them choose a mode or size that
 * SharedMemory would not.
 */
#include "SharedMemory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ScopedObjectNamespace.h"
#include "named/NamedSharedMemory.h"

// Each build's cases under a name of their own.
#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
#define SHAREDMEMORY_SUITE ServerSharedMemory
#else
#define SHAREDMEMORY_SUITE ServiceSharedMemory
#endif

namespace {

using testsupport::ScopedObjectNamespace;

constexpr const char* kBlock = "Global\\myfilemappingobject";

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
bool Create(SharedMemory& sm) { return sm.Create(); }
bool Open(SharedMemory& sm) { return sm.Open(); }
const SharedMemory::Name kName = kBlock;
#else
bool Create(SharedMemory& sm) { return sm.Create(L"Global\\myfilemappingobject", 256, false); }
bool Open(SharedMemory& sm) { return sm.Open(L"Global\\myfilemappingobject", 256, false); }
const SharedMemory::Name kName = L"Global\\myfilemappingobject";
#endif

TEST(SHAREDMEMORY_SUITE, CreateThenOpenShareOneBlock) {
    ScopedObjectNamespace scope;
    SharedMemory opener;
    // A failed Open must leave the object closed, since the same opener is used again once the
    // block exists.
    EXPECT_FALSE(Open(opener));  // nothing there yet
    EXPECT_FALSE(opener.IsOpen());
    EXPECT_EQ(opener.GetData(), nullptr);

    SharedMemory creator;
    ASSERT_TRUE(Create(creator));
    EXPECT_EQ(creator.GetName(), kName);
    EXPECT_EQ(creator.GetSize(), 256u);
    EXPECT_FALSE(Create(creator));  // already open

    ASSERT_TRUE(Open(opener));
    // Index 255 is the last byte of the 256-byte block, so the whole length must be shared.
    creator.GetData()[255] = 0x5A;
    EXPECT_EQ(opener.GetData()[255], 0x5A);

    // A second Create under the same name yields the same block.
    SharedMemory second;
    ASSERT_TRUE(Create(second));
    EXPECT_EQ(second.GetData()[255], 0x5A);

    struct stat st {};
    ASSERT_EQ(::stat(scope.ObjectFile(kBlock).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    opener.Close();
    EXPECT_FALSE(opener.IsOpen());
    EXPECT_EQ(opener.GetData(), nullptr);
    EXPECT_EQ(opener.GetSize(), 0u);
    EXPECT_TRUE(opener.GetName().empty());
    opener.Close();  // twice is fine
}

// A block that somebody else could reach is never taken for the link's.
TEST(SHAREDMEMORY_SUITE, RefusesABlockOpenToOthers) {
    ScopedObjectNamespace scope;
    plat::NamedSharedMemory squatter;
    // The block belongs to the same user, so only its mode, 0666, can cause the refusal.
    ASSERT_TRUE(squatter.CreateOrOpen(kBlock, 256, 0666));
    SharedMemory sm;
    EXPECT_FALSE(Create(sm));
    EXPECT_FALSE(Open(sm));
    EXPECT_FALSE(sm.IsOpen());
    EXPECT_EQ(sm.GetData(), nullptr);
}

TEST(SHAREDMEMORY_SUITE, RefusesABlockSmallerThanAsked) {
    ScopedObjectNamespace scope;
    plat::NamedSharedMemory small;
    ASSERT_TRUE(small.CreateOrOpen(kBlock, 16));
    SharedMemory sm;
    // Map finds 16 < 256 and closes the mapping again; otherwise Create below would fail merely
    // because the object was still open.
    EXPECT_FALSE(Open(sm));
    EXPECT_FALSE(Create(sm));
    EXPECT_FALSE(sm.IsOpen());
}

#ifndef LIRO_SHAREDMEMORY_SERVER_BUILD
TEST(SHAREDMEMORY_SUITE, ReadOnlyViewSeesWritesAndRefusesItsOwn) {
    ScopedObjectNamespace scope;
    SharedMemory writer, reader;
    ASSERT_TRUE(writer.Create(L"Global\\Other", 64, false));
    ASSERT_TRUE(reader.Open(L"Global\\Other", 64, true));
    writer.GetData()[3] = 7;
    EXPECT_EQ(reader.GetData()[3], 7);
    // The write runs in a child process, so reader stays usable here afterwards.
    EXPECT_DEATH(reader.GetData()[3] = 8, "");
    EXPECT_FALSE(reader.Open(L"Global\\Absent", 64, false));  // still open: refused
    EXPECT_EQ(reader.GetName(), L"Global\\Other");
}
#endif

}  // namespace
