/*
 * Exercises named shared memory blocks across handles and processes: what one side writes the
 * other reads, a block keeps the size it was created with, and closing gives back both mapping and
 * descriptor. Two helpers read /proc/self to count descriptors and look for mappings, so the
 * release checks rest on the state of the process and not on what the class reports about itself.
 */
#include "named/NamedSharedMemory.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "ScopedObjectNamespace.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ScopedObjectNamespace;

constexpr const char* kName = "Global\\myfilemappingobject";

// The count includes ".", ".." and the descriptor that opendir itself holds, so only the
// difference between two calls means anything.
int OpenDescriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (::readdir(d)) ++n;
    ::closedir(d);
    return n;
}

bool Mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(file) != std::string::npos) return true;
    return false;
}

TEST(NamedSharedMemory, CreatedZeroFilledAndSharedWithOtherProcesses) {
    ScopedObjectNamespace scope;
    plat::NamedSharedMemory block;
    ASSERT_TRUE(block.CreateOrOpen(kName, 256));
    EXPECT_FALSE(block.AlreadyExisted());
    ASSERT_EQ(block.Size(), 256u);
    auto* bytes = static_cast<unsigned char*>(block.Data());
    for (size_t i = 0; i < block.Size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Sixteen bytes are the 15 characters and the terminating null. Byte 255 is the last of the
    // block, so the child's check covers both ends.
    std::memcpy(bytes, "from the parent", 16);
    bytes[255] = 0xA5;

    ChildProcess child([] {
        plat::NamedSharedMemory b;
        // Exit code 99 means that the open or the size was wrong, 98 that the contents differed.
        if (!b.Open(kName) || b.Size() != 256) return 99;
        auto* p = static_cast<unsigned char*>(b.Data());
        if (std::memcmp(p, "from the parent", 16) != 0 || p[255] != 0xA5) return 98;
        std::memcpy(p + 100, "child", 6);
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 100), "child");

    // Another handle in this process sees the same bytes.
    plat::NamedSharedMemory again;
    ASSERT_TRUE(again.CreateOrOpen(kName, 256));
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_STREQ(static_cast<char*>(again.Data()) + 100, "child");
}

TEST(NamedSharedMemory, ExistingBlockKeepsItsSize) {
    ScopedObjectNamespace scope;
    plat::NamedSharedMemory block;
    ASSERT_TRUE(block.CreateOrOpen(kName, 512));
    plat::NamedSharedMemory smaller;
    // Asking for 256 bytes of a 512-byte block succeeds and reports 512; asking for 4096 fails and
    // leaves that handle without data or size.
    ASSERT_TRUE(smaller.CreateOrOpen(kName, 256));
    EXPECT_EQ(smaller.Size(), 512u);
    plat::NamedSharedMemory larger;
    EXPECT_FALSE(larger.CreateOrOpen(kName, 4096)) << "would reach past the block";
    EXPECT_EQ(larger.LastError(), EINVAL);
    EXPECT_EQ(larger.Data(), nullptr);
    EXPECT_EQ(larger.Size(), 0u);
    plat::NamedSharedMemory empty;
    EXPECT_FALSE(empty.CreateOrOpen("Global\\Empty", 0));
    EXPECT_EQ(empty.LastError(), EINVAL);
}

TEST(NamedSharedMemory, ClosingReleasesMappingAndDescriptor) {
    ScopedObjectNamespace scope;
    std::string file = scope.ObjectFile(kName);
    int before = OpenDescriptors();
    {
        plat::NamedSharedMemory block;
        ASSERT_TRUE(block.CreateOrOpen(kName, 256));
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_TRUE(Mapped(file));
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(Mapped(file));

    plat::NamedSharedMemory block;
    // This open succeeds although the earlier handle is gone: closing releases the mapping, not
    // the named object.
    ASSERT_TRUE(block.Open(kName));
    plat::NamedSharedMemory moved = std::move(block);
    // The move must leave the source empty, so that a single Close on the target brings the
    // descriptor count back.
    EXPECT_EQ(block.Data(), nullptr);
    moved.Close();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(Mapped(file));
}

}  // namespace
