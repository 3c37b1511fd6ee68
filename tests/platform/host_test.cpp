// The host's side: loading a module, the pool, the tool-type settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Module.h"
#include "host/Pool.h"
#include "host/ToolTypes.h"
#include "hostapi/HostServices.h"

namespace fs = std::filesystem;

namespace {

// Tests what the host does around a module: loading a library into a table of entry points,
// handing out pool memory, and reading, writing and merging the tool-type settings. The loader
// tests use two builds of a fake module, one without GetAudio, and expect a failed open to leave
// the handle null. The settings tests that touch files work in a directory made afresh for each of
// them, and expect a failed load or save to leave the earlier entries or file as they were.
TEST(OpenModule, ResolvesEveryEntryPointAndReadsTheHeader) {
    Module module;
    std::string error;
    ASSERT_TRUE(OpenModule(FAKE_MODULE_COMPLETE, &module, &error)) << error;
// Expands the list that also declares the entry points, so one added there is checked here without
// a change to this test.
#define DUOSLOT_ENTRY_POINT(result, name, parameters) EXPECT_NE(module.name, nullptr) << #name;
#include "core/entrypoints.def"
#undef DUOSLOT_ENTRY_POINT

    PluginData* record = module.CreatePlugin(nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    // The fake fills its own struct, and Header reads it through the host's layout; fields in a
    // different order would show up as wrong values below.
    const PluginHeader* header = Header(record);
    EXPECT_EQ(header->apiVersion, 7u);
    EXPECT_EQ(header->capabilities, 0x15u);
    EXPECT_STREQ(header->name, "Fake");
    EXPECT_STREQ(header->guideFile, "fake.guide");
    EXPECT_STREQ(header->plugLabel, "Plug a fake");
    EXPECT_STREQ(header->prefsLabel, "Fake preferences...");
    EXPECT_EQ(header->prefsView, nullptr);
    int16_t first = 0, second = 0;
    module.GetAudio(record, &first, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // The record has to go while the module is open, since closing clears the entry points.
    module.DeletePlugin(record);

    CloseModule(&module);
    EXPECT_EQ(module.handle, nullptr);
    EXPECT_EQ(module.CreatePlugin, nullptr);
}

TEST(OpenModule, NamesTheFirstMissingEntryPoint) {
    Module module;
    std::string error;
    EXPECT_FALSE(OpenModule(FAKE_MODULE_INCOMPLETE, &module, &error));
    EXPECT_EQ(error, "missing entry point: GetAudio");
    EXPECT_EQ(module.handle, nullptr);
    // This build does have CreatePlugin, so null here means that a failed open leaves no
    // half-filled table behind.
    EXPECT_EQ(module.CreatePlugin, nullptr);
}

TEST(OpenModule, ReportsTheLoadersErrorForAFileThatIsNoLibrary) {
    const std::string missing = testing::TempDir() + "/no-such/Duoslot.cardbay";
    const std::string text = testing::TempDir() + "/duoslot-not-a-library.cardbay";
    std::ofstream(text) << "not an ELF file\n";
    // The first path lies in a directory that does not exist, the second names a file that exists
    // but holds plain text; both errors must name the path.
    for (const std::string& path : {missing, text}) {
        Module module;
        std::string error;
        EXPECT_FALSE(OpenModule(path.c_str(), &module, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(module.handle, nullptr);
    }
    fs::remove(text);
}

TEST(Pool, RecordsEveryRequestAndFailsWhenAsked) {
    Pool pool;
    auto* ten = static_cast<unsigned char*>(AllocPooled(&pool, 10));
    ASSERT_NE(ten, nullptr);
    // No zeros: what the module does not write can't pass for a terminator.
    EXPECT_EQ(std::count(ten, ten + 10, Pool::kFill), 10);
    std::memset(ten, 'x', 10);
    // Requests for zero bytes still get pointers, and different ones.
    void* empty1 = pool.Allocate(0);
    void* empty2 = pool.Allocate(0);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
    pool.SetFailing(true);
    EXPECT_EQ(AllocPooled(&pool, 16), nullptr);
    pool.SetFailing(false);
    EXPECT_NE(pool.Allocate(3), nullptr);
    // The 16 that failed is listed as well: a request is recorded whether or not it is met.
    EXPECT_EQ(pool.Requests(), (std::vector<uint32_t>{10, 0, 0, 16, 3}));
    EXPECT_EQ(AllocPooled(nullptr, 4), nullptr);
}

class ToolTypesTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the directory, so tests running side by side do not share
        // files; removing it first clears what an aborted run left.
        dir = fs::path(testing::TempDir()) /
              ("duoslot-tooltypes-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "Duoslot.settings").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Contents() {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    fs::path dir;
    std::string path;
};

TEST_F(ToolTypesTest, SaveAndLoadKeepEveryEntryAsItStands) {
    // Covers a second "=", an empty value, no "=" at all, an empty entry and outer spaces. The
    // empty one stands in the middle to show that it does not end the list.
    const std::vector<std::string> entries = {
        "CARTRIDGE=/home/me/My Carts/a=b.cpr", "CARTRIDGE=", "CARTRIDGE", "",
        "  spaced key = spaced value  ",       "(CART=x)",
    };
    ToolTypes saved;
    for (const std::string& entry : entries) saved.Add(entry);
    std::string error;
    ASSERT_TRUE(saved.Save(path, &error)) << error;

    ToolTypes loaded;
    // Must be gone afterwards: Load replaces the entries and does not append to them.
    loaded.Add("stale");
    ASSERT_TRUE(loaded.Load(path, &error)) << error;
    EXPECT_EQ(loaded.Entries(), entries);
    char** list = loaded.List();
    for (size_t i = 0; i < entries.size(); i++) EXPECT_EQ(list[i], entries[i]);
    EXPECT_EQ(list[entries.size()], nullptr);

    ToolTypes copied(list);
    EXPECT_EQ(copied.Entries(), entries);
    EXPECT_TRUE(ToolTypes(nullptr).Entries().empty());
    // Even without entries List returns an array, holding just the closing null.
    EXPECT_EQ(ToolTypes(nullptr).List()[0], nullptr);
}

TEST_F(ToolTypesTest, AMissingFileIsNoSettingsYet) {
    ToolTypes types;
    types.Add("CARTRIDGE=x");
    std::string error;
    // Unlike the unreadable files below, a missing one counts as success and clears the entries.
    EXPECT_TRUE(types.Load(path, &error)) << error;
    EXPECT_TRUE(types.Entries().empty());
}

// Nothing but a whole settings file replaces the entries: a read that fails
// part-way (the process's memory from address 0 fails its first read) is no
// empty file, and neither a FIFO nor a file past the bound is read.
TEST_F(ToolTypesTest, WhatCannotBeReadWholeIsNoSettings) {
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "huge") << "";
    // One byte past the bound, the smallest size that must be refused.
    fs::resize_file(dir / "huge", ToolTypes::kMaxFileBytes + 1);
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {"/proc/self/mem", "cannot read /proc/self/mem: " + std::string(strerror(EIO))},
        {(dir / "fifo").string(), ": not a regular file"},
        {(dir / "huge").string(), ": larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        ToolTypes types;
        types.Add("CARTRIDGE=kept");
        std::string error;
        EXPECT_FALSE(types.Load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(types.Entries(), std::vector<std::string>{"CARTRIDGE=kept"}) << c.path;
    }
}

TEST_F(ToolTypesTest, AFailedSaveLeavesTheOldSettingsAndNoTemporaryFile) {
    ToolTypes old;
    old.Add("CARTRIDGE=old.cpr");
    std::string error;
    ASSERT_TRUE(old.Save(path, &error)) << error;

    ToolTypes broken;
    // Entries are stored one to a line, so this one would read back as two; Save refuses it.
    broken.Add("CARTRIDGE=two\nlines");
    EXPECT_FALSE(broken.Save(path, &error));
    EXPECT_NE(error.find("line break"), std::string::npos) << error;

    ToolTypes elsewhere;
    elsewhere.Add("CARTRIDGE=new.cpr");
    // The refusal above left its text here; without clearing it, the check that this Save reports
    // an error would prove nothing.
    error.clear();
    EXPECT_FALSE(elsewhere.Save((dir / "missing" / "settings").string(), &error));
    EXPECT_FALSE(error.empty());

    ToolTypes replaced;
    replaced.Add("CARTRIDGE=new.cpr");
    ASSERT_TRUE(replaced.Save(path, &error)) << error;
    EXPECT_EQ(Contents(), "CARTRIDGE=new.cpr\n");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        files++;
    }
    // Just the settings file is left after two failed and two successful saves.
    EXPECT_EQ(files, 1);
}

TEST_F(ToolTypesTest, ALineEndingInCrLfReadsWithoutTheCr) {
    {
        std::ofstream file(path, std::ios::binary);
        file << "CARTRIDGE=/carts/a.cpr\r\nOTHER=x\r\n\r\nlast\r";
    }
    ToolTypes types;
    std::string error;
    ASSERT_TRUE(types.Load(path, &error)) << error;
    // A CR is dropped only in front of a line feed: the bare CR LF gives an empty entry, while
    // "last" has no line feed after it and keeps its CR.
    EXPECT_EQ(types.Entries(),
              (std::vector<std::string>{"CARTRIDGE=/carts/a.cpr", "OTHER=x", "", "last\r"}));
    // Written back, an entry ending in CR would read back without it.
    EXPECT_FALSE(types.Save(path, &error));
}

// The module's settings replace what the module reads as its key, wherever
// and in whatever case it stands, and nothing else of the user's file.
TEST(ToolTypes, TakeFromModuleReplacesEveryCartridgeLineAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> file;
        std::vector<std::string> module;
        std::vector<std::string> after;
    };
    // In the second case "cartridge", "CART", "c" and even the empty key match, each being a
    // beginning of CARTRIDGE in some case. The new line takes the place of the first match and the
    // other three go. "CARTOON" and "CARTRIDGES" are no such beginnings, and a line without "=" or
    // in parentheses does not count, so the third case finds no match and appends. With nothing
    // from the module, matching lines are just removed.
    const std::vector<Case> cases = {
        {"no_file_yet", {}, {"CARTRIDGE=/new.xpr"}, {"CARTRIDGE=/new.xpr"}},
        {"every_spelling_of_the_key",
         {"# mine", "cartridge=/a.cpr", "OTHER=1", "CART=/b.cpr", "=/c.cpr", "c=/d.cpr", "x"},
         {"CARTRIDGE=/new.xpr"},
         {"# mine", "CARTRIDGE=/new.xpr", "OTHER=1", "x"}},
        {"other_keys_and_switched_off_lines_stay",
         {"(CARTRIDGE=/off.cpr)", "CARTRIDGES=/x", "CARTOON=/y", "CARTRIDGE", "z=1"},
         {"CARTRIDGE=/new.xpr"},
         {"(CARTRIDGE=/off.cpr)", "CARTRIDGES=/x", "CARTOON=/y", "CARTRIDGE", "z=1",
          "CARTRIDGE=/new.xpr"}},
        {"no_cartridge_in", {"a=1", "CARTRIDGE=/old.cpr", "b=2"}, {}, {"a=1", "b=2"}},
    };
    for (const Case& c : cases) {
        ToolTypes types;
        for (const std::string& entry : c.file) types.Add(entry);
        ToolTypes module;
        for (const std::string& entry : c.module) module.Add(entry);
        types.TakeFromModule(module.List());
        EXPECT_EQ(types.Entries(), c.after) << c.name;
    }
}

TEST_F(ToolTypesTest, AnUnreadableFileIsAnErrorNotAnEmptyList) {
    ToolTypes types;
    types.Add("CARTRIDGE=kept");
    std::string error;
    // The path is a directory: it exists but cannot be read as settings, so the entries stay,
    // where a missing file would have cleared them.
    EXPECT_FALSE(types.Load(dir.string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(types.Entries(), std::vector<std::string>{"CARTRIDGE=kept"});
}

}  // namespace
