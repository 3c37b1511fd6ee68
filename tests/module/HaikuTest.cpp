// The texts table and the tool-type builder on their own, linked directly:
// the cases the module never reaches through its entry points (a null
// value, ids outside the table, the table's own layout).
#include <gtest/gtest.h>

#include <cstring>

#include "host/Pool.h"
#include "prefs/haiku.h"

namespace {

// Walks the table by byte offset. An entry is a big-endian 4-byte id, a big-endian 2-byte length
// and the text, so one wrong length throws off every later entry.
TEST(CatCompBlock, TwelveEvenEntriesBackToBackInIdOrder) {
    size_t entry = 0;
    for (uint32_t id = 0; id <= 11; ++id) {
        ASSERT_LE(entry + 6, CatCompBlockSize) << "entry " << id;
        const uint8_t* p = CatCompBlock + entry;
        uint32_t storedId = uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        uint16_t length = uint16_t(p[4] << 8 | p[5]);
        EXPECT_EQ(storedId, id);
        const char* text = reinterpret_cast<const char*>(p + 6);
        size_t textLength = strnlen(text, length);
        EXPECT_LT(textLength, length) << "id " << id << " has no NUL inside its length";
        // The length counts the text and its NUL, rounded up to an even number: 5 characters give
        // 6, 6 give 8.
        EXPECT_EQ(length, (textLength + 2) & ~size_t(1)) << "id " << id;
        // Both sides are char pointers, so this compares addresses: an equal text held elsewhere
        // would fail.
        EXPECT_EQ(GetString(int(id)), text) << "id " << id << " is not served from its entry";
        entry += 6 + length;
    }
    EXPECT_EQ(entry, CatCompBlockSize);
}

TEST(GetString, IdsOutsideTheTableGiveAnEmptyText) {
    for (int id : {-1, 12, 13, 255, 1 << 20}) {
        const char* text = GetString(id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_STREQ(text, "") << id;
    }
}

// A null value leaves out the equals sign; an empty one keeps it.
TEST(MakeToolType, AsksThePoolForExactlyTheTextAndItsNul) {
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"CARTRIDGE", nullptr, "CARTRIDGE"},
        {"CARTRIDGE", "", "CARTRIDGE="},
        {"CARTRIDGE", "/a b/c=d%s.xpr", "CARTRIDGE=/a b/c=d%s.xpr"},
        {"", "x", "=x"},
    };
    for (const Case& c : cases) {
        Pool pool;
        char* text = MakeToolType(&pool, c.key, c.value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        // There must be a single request of the final size: the bare key CARTRIDGE asks for 9 + 1
        // = 10 bytes.
        EXPECT_EQ(pool.Requests(), std::vector<uint32_t>{uint32_t(strlen(c.expected) + 1)});
    }
}

TEST(MakeToolType, APoolThatGivesNothingGivesNull) {
    Pool pool;
    pool.SetFailing(true);
    EXPECT_EQ(MakeToolType(&pool, "CARTRIDGE", "/x.cpr"), nullptr);
}

TEST(NewRawDoFmt, MeasuresOrPrints) {
    int32_t length = -1;
    // Mode 2 stores the length, without the NUL, in the int32_t passed as the buffer.
    NewRawDoFmt("%s=%s", 2, reinterpret_cast<char*>(&length), "abc", "de");
    EXPECT_EQ(length, 6);
    char buffer[8];
    memset(buffer, 'X', sizeof buffer);
    NewRawDoFmt("%s=%s", 1, buffer, "abc", "de");
    EXPECT_STREQ(buffer, "abc=de");
    // Mode 1 fills indexes 0 to 5 and puts the NUL at 6, so index 7 must keep its X.
    EXPECT_EQ(buffer[7], 'X');
}

}  // namespace
