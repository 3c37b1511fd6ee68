// Files written by other tools: the loader must read what the ecosystem writes.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageFiles.h"

using namespace cprtest;

namespace {

class RealFiles : public ::testing::Test {
protected:
    Loaded Load(const std::string& name) {
        std::string path = UnpackFixture(name, dir_.Path());
        if (path.empty()) return Loaded{};
        return LoadPath(path);
    }
    bool Present(const std::string& name) { return !UnpackFixture(name, dir_.Path()).empty(); }
    TempDir dir_;
};

#define REQUIRE_FIXTURE(name) \
    SKIP_OR_FAIL_WITHOUT_FIXTURES(Present(name), "the file " name ".gz of another tool")

TEST_F(RealFiles, ThirtyTwoPagePlainImage) {
    REQUIRE_FIXTURE("sjasmplus-32-pages.cpr");
    Loaded loaded = Load("sjasmplus-32-pages.cpr");
    ASSERT_TRUE(loaded.image) << loaded.output;
    EXPECT_EQ(loaded.image->bankTable, nullptr);
    for (int page = 0; page < 32; ++page) {
        char text[16];
        snprintf(text, sizeof text, "page: %02d", page);
        EXPECT_EQ(memcmp(loaded.image->pages[page], text, strlen(text)), 0) << page;
    }
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring"), 0u);
}

TEST_F(RealFiles, TwoPagePlainImageMirrors) {
    REQUIRE_FIXTURE("sjasmplus-2-pages.cpr");
    Loaded loaded = Load("sjasmplus-2-pages.cpr");
    ASSERT_TRUE(loaded.image) << loaded.output;
    for (int page = 0; page < 32; ++page) {
        char text[16];
        snprintf(text, sizeof text, "page: %02d", page % 2);
        EXPECT_EQ(memcmp(loaded.image->pages[page], text, strlen(text)), 0) << page;
    }
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring mirror page "), 30u);
}

TEST_F(RealFiles, ExtendedImageWithNbbkAndASecondBank) {
    REQUIRE_FIXTURE("rasm-extended-34-pages.xpr");
    Loaded loaded = Load("rasm-extended-34-pages.xpr");
    ASSERT_TRUE(loaded.image) << loaded.output;
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(cart->bankCount, 2);
    EXPECT_NE(loaded.output.find("Obtained pages per slot from NBBK chunk: 32\n"),
              std::string::npos);
    EXPECT_EQ(ReadCPR(cart, 0, 0), 0xF3);
    EXPECT_EQ(ReadCPR(cart, 0, 1), 0x18);
    EXPECT_EQ(ReadCPR(cart, 0, 2), 0xFE);
    ReadCPR(cart, 0, 0x3FFE);
    EXPECT_EQ(cart->currentBank, 1);
    EXPECT_EQ(memcmp(cart->pages[1], "BANK33", 6), 0);
    ReadCPR(cart, 0, 0x3FFF);
    EXPECT_EQ(cart->currentBank, 0);
}

TEST_F(RealFiles, OddSizedChunkWithoutPadByte) {
    REQUIRE_FIXTURE("rasm-odd-chunk.cpr");
    Loaded loaded = Load("rasm-odd-chunk.cpr");
    ASSERT_TRUE(loaded.image) << loaded.output;
    EXPECT_EQ(ReadCPR(loaded.image.get(), 0, 0), 0xF3);
    EXPECT_NE(loaded.output.find("Found chunk of size: 19\n"), std::string::npos);
}

}  // namespace
