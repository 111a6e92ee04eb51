#include "LastProfileFile.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProfileProtocol.h"
#include "TempDir.h"
#include "progdir/ProgramDir.h"

namespace {

// Points the program folder at a fresh folder for one test.
class LastProfileFileTest : public ::testing::Test {
protected:
    LastProfileFileTest() { plat::SetProgramDirOverride(dir.Path()); }
    ~LastProfileFileTest() override {
        plat::SetProgramDirOverride("");
        LastProfileFile::SetBeforeReplaceHookForTesting({});
    }

    std::string FilePath() const { return dir.File("LastProfile.xml"); }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        return names;
    }

    // A profile document whose Group carries a marker, with `leds` LEDs.
    static void MakeProfile(XmlDoc& doc, int marker, int leds = 1) {
        doc.Create();
        proto::WriteProfileHead(doc.GetRoot(), L"", proto::kFuncNone);
        XmlElem group = doc.GetRoot().GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
        group.GetOrAddChild(proto::kIsEnabled).SetInt(marker);
        XmlElem mode = group.GetOrAddChildByKey(proto::kScene, proto::kStateS0).GetOrAddChildByKey(proto::kMode, "1");
        for (int i = 0; i < leds; ++i)
            mode.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()).GetOrAddChild(proto::kColor).SetInt(marker);
    }

    static int MarkerOf(const XmlDoc& doc) {
        int marker = -1;
        doc.GetRoot().FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChild(proto::kIsEnabled).GetInt(marker);
        return marker;
    }

    testsupport::TempDir dir;
    LastProfileFile* store = LastProfileFile::Instance();
};

TEST_F(LastProfileFileTest, InstanceIsOneStore) {
    std::vector<LastProfileFile*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = LastProfileFile::Instance(); });
    for (auto& t : threads) t.join();
    for (LastProfileFile* p : seen) EXPECT_EQ(p, store);
}

TEST_F(LastProfileFileTest, PathIsNextToTheProgram) {
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(FilePath()));

    // A folder name far beyond 128 characters.
    const std::string deep = dir.Path() + "/" + std::string(150, 'a') + "/" + std::string(100, 'b');
    std::filesystem::create_directories(deep);
    plat::SetProgramDirOverride(deep);
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(deep + "/LastProfile.xml"));
    XmlDoc doc;
    MakeProfile(doc, 1);
    EXPECT_TRUE(store->Save(doc));
    EXPECT_TRUE(std::filesystem::exists(deep + "/LastProfile.xml"));

    // Without an override the folder is the test program's own.
    plat::SetProgramDirOverride("");
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(plat::ProgramDir() + "/LastProfile.xml"));
}

TEST_F(LastProfileFileTest, MissingFileDoesNotLoadAndIsNotCreated) {
    XmlDoc doc;
    doc.Create();
    EXPECT_FALSE(store->Load(doc));
    EXPECT_FALSE(doc.HasDocument());  // what the holder had is released
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(LastProfileFileTest, FileThatIsNotXmlBehavesAsMissing) {
    for (const char* content : {"garbage", "", "<root><header>BRENLO_LIRO</header></root>", "<?xml version=\"1.0\"?><root"}) {
        testsupport::WriteFile(FilePath(), content);
        XmlDoc doc;
        EXPECT_FALSE(store->Load(doc)) << content;
        EXPECT_FALSE(doc.GetRoot().IsValid()) << content;
    }
    // The next save replaces it.
    XmlDoc doc;
    MakeProfile(doc, 5);
    ASSERT_TRUE(store->Save(doc));
    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 5);
}

TEST_F(LastProfileFileTest, TwoSavesLeaveOnlyTheSecond) {
    XmlDoc first, second;
    MakeProfile(first, 1, 8);
    MakeProfile(second, 0, 2);
    ASSERT_TRUE(store->Save(first));
    ASSERT_TRUE(store->Save(second));

    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 0);
    // Byte for byte what TinyXML writes for the second document.
    testsupport::TempDir other;
    ASSERT_TRUE(second.SaveFile(MultiByteToWstring(other.File("direct.xml"))));
    EXPECT_EQ(testsupport::ReadFile(FilePath()), testsupport::ReadFile(other.File("direct.xml")));
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"LastProfile.xml"}));
}

TEST_F(LastProfileFileTest, SaveFailuresReportFalseAndKeepTheOldFile) {
    XmlDoc empty;
    EXPECT_FALSE(store->Save(empty));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));

    XmlDoc doc;
    MakeProfile(doc, 1);
    ASSERT_TRUE(store->Save(doc));
    const std::string old = testsupport::ReadFile(FilePath());

    plat::SetProgramDirOverride(dir.File("missing-folder"));
    EXPECT_FALSE(store->Save(doc));
    plat::SetProgramDirOverride(dir.Path());
    EXPECT_EQ(testsupport::ReadFile(FilePath()), old);
}

// A writer killed after the new document is on disk but before it replaced
// the old file leaves the old file whole.
TEST_F(LastProfileFileTest, WriterKilledInTheMiddleOfASaveLeavesOldFileWhole) {
    XmlDoc old;
    MakeProfile(old, 1, 4);
    ASSERT_TRUE(store->Save(old));
    const std::string oldText = testsupport::ReadFile(FilePath());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        LastProfileFile::SetBeforeReplaceHookForTesting([&](const std::string& temp) {
            const std::string line = temp + "\n";
            if (::write(ready[1], line.data(), line.size()) < 0) ::_exit(3);
            for (;;) ::pause();  // killed here
        });
        XmlDoc next;
        MakeProfile(next, 0, 3000);
        LastProfileFile::Instance()->Save(next);
        ::_exit(2);  // not reached
    }
    ::close(ready[1]);
    std::string temp;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') temp.push_back(c);
    ::close(ready[0]);
    ASSERT_FALSE(temp.empty()) << "the writer did not reach the replace step";

    // The new document is complete in the temporary file at this point.
    XmlDoc pending;
    ASSERT_TRUE(pending.LoadFile(temp.c_str(), false));
    EXPECT_EQ(MarkerOf(pending), 0);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(testsupport::ReadFile(FilePath()), oldText);
    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 1);

    // The next save of the service goes through as usual.
    XmlDoc after;
    MakeProfile(after, 7);
    ASSERT_TRUE(store->Save(after));
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 7);
}

}  // namespace
