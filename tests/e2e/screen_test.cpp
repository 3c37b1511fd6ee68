// The screen drawn from a RAM of the test's own: which port writes reach the
// Gate Array and the CRTC, where each character's bytes are read from, the
// pixel bit order of every mode, the picture's size, and the PNG file.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "host/machine/Screen.h"
#include "tests/support/Files.h"

namespace machine {
namespace {

using support::TempFolder;

struct Write {
    uint16_t port;
    uint8_t value;
};

void Apply(Screen* screen, const std::vector<Write>& writes) {
    for (const Write& w : writes) screen->WriteIO(w.port, w.value);
}

TEST(Screen, FollowsTheGateArrayAndTheCrtcOnTheirPortsOnly) {
    Screen screen;
    // As the firmware leaves them: mode 1, pens 0-3 blue, bright yellow,
    // bright cyan, bright red, a blue border, 40 x 25 characters at &C000.
    EXPECT_EQ(screen.Mode(), 1);
    EXPECT_EQ(std::vector<uint8_t>(
                  {screen.Ink(0), screen.Ink(1), screen.Ink(2), screen.Ink(3), screen.Ink(16)}),
              std::vector<uint8_t>({4, 10, 19, 12, 4}));
    EXPECT_EQ(screen.Characters(), 40u);
    EXPECT_EQ(screen.ScanLines(), 200u);
    EXPECT_EQ(screen.Register(12), 0x30);

    Apply(&screen, {
                       // pen 3: hardware colour 12
                       {0x7F00, 0x03},
                       {0x7F00, 0x4C},
                       // bit 4 selects the border, on ports that alias &7Fxx
                       {0x6000, 0x1F},
                       {0x4000, 0x54},
                       // pen 5, then an ink on a port with A15 set: no Gate Array
                       {0x7F00, 0x05},
                       {0xFB00, 0x41},
                       // mode 2 (with ROM bits), then a RAM configuration and a
                       // lower-ROM page (&A0-&BF): no mode in either
                       {0x7F00, 0x8E},
                       {0x7F00, 0xC1},
                       {0x7F00, 0xA1},
                       // R1
                       {0xBC00, 0x01},
                       {0xBD00, 32},
                       // R6, selected by the register number's 5 bits
                       {0xBCFF, 0x26},
                       {0xBDFF, 20},
                       // A14 set: the Gate Array alone, not the CRTC's data
                       {0x7D00, 0x05},
                       // A9 set: no register written
                       {0xBF00, 99},
                       {0xBE00, 98},
                       // R9; &FC00 has A14 set
                       {0xFC00, 0x09},
                       {0xBC09, 0x09},
                       {0xBD09, 3},
                   });
    EXPECT_EQ(screen.Ink(3), 12);
    EXPECT_EQ(screen.Ink(16), 20);
    EXPECT_EQ(screen.Ink(5), 20) << "the firmware's pen 5, untouched";
    EXPECT_EQ(screen.Mode(), 2);
    EXPECT_EQ(screen.Register(1), 32);
    EXPECT_EQ(screen.Register(6), 20);
    EXPECT_EQ(screen.Register(9), 3);
    EXPECT_EQ(screen.Characters(), 32u);
    EXPECT_EQ(screen.ScanLines(), 80u);

    screen.Reset();
    EXPECT_EQ(screen.Mode(), 1);
    EXPECT_EQ(screen.Ink(3), 12);
    EXPECT_EQ(screen.Register(1), 40);
}

// Each pen in a colour of its own, so that a pixel's colour names its pen.
const uint8_t kPenInks[16] = {20, 11, 12, 18, 21, 10, 19, 13, 14, 23, 7, 26, 29, 2, 28, 3};

Screen WithPens(uint8_t mode) {
    Screen screen;
    for (uint8_t pen = 0; pen < 16; ++pen)
        Apply(&screen, {{0x7F00, pen}, {0x7F00, uint8_t(0x40 | kPenInks[pen])}});
    Apply(&screen, {{0x7F00, uint8_t(0x80 | mode)}});
    return screen;
}

int PenOf(uint32_t colour) {
    for (int pen = 0; pen < 16; ++pen)
        if (kHardwareColours[kPenInks[pen]] == colour) return pen;
    return -1;
}

TEST(Screen, DrawsEachModesPixelsInItsBitOrder) {
    struct Case {
        uint8_t mode, byte;
        std::vector<int> pens;  // the byte's 8 picture pixels, left to right
    };
    const Case cases[] = {
        {2, 0xA5, {1, 0, 1, 0, 0, 1, 0, 1}},
        {1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}},      // pixel 0: bits 7 and 3
        {1, 0x41, {0, 0, 1, 1, 0, 0, 2, 2}},      // bit 6: pixel 1's bit 0; bit 0: pixel 3's bit 1
        {0, 0x80, {1, 1, 1, 1, 0, 0, 0, 0}},      // the left pixel's bit 0
        {0, 0x02, {8, 8, 8, 8, 0, 0, 0, 0}},      // bit 1: its bit 3
        {0, 0x28, {6, 6, 6, 6, 0, 0, 0, 0}},      // bits 5 and 3: its bits 2 and 1
        {0, 0x55, {0, 0, 0, 0, 15, 15, 15, 15}},  // the right pixel whole
        {3, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},      // mode 3: pens 0-3 only
    };
    for (const Case& c : cases) {
        Screen screen = WithPens(c.mode);
        std::vector<uint8_t> ram(0x10000, 0);
        ram[0xC000] = c.byte;
        Picture picture = screen.Render(ram.data());
        ASSERT_EQ(picture.width, 640u);
        for (uint32_t y = 0; y < 2; ++y) {
            std::vector<int> pens;
            for (uint32_t x = 0; x < 8; ++x) pens.push_back(PenOf(picture.At(x, y)));
            EXPECT_EQ(pens, c.pens)
                << "mode " << int(c.mode) << ", byte " << int(c.byte) << ", picture line " << y;
        }
        EXPECT_EQ(PenOf(picture.At(8, 0)), 0) << "the next byte";
    }
}

TEST(Screen, ReadsEachCharacterWhereTheCrtcAddressesIt) {
    struct Case {
        const char* what;
        std::vector<Write> crtc;
        uint16_t address;  // one byte of the screen
        uint32_t x, line;  // where it shows: picture pixel, scan line
    };
    const std::vector<Write> kWrap = {{0xBC00, 12}, {0xBD00, 0x33}, {0xBC00, 13}, {0xBD00, 0xFF}};
    const Case cases[] = {
        {"the first byte", {}, 0xC000, 0, 0},
        {"its second byte", {}, 0xC001, 8, 0},
        {"the next character", {}, 0xC002, 16, 0},
        {"scan line 1 of row 0", {}, 0xC800, 0, 1},
        {"scan line 7", {}, 0xF800, 0, 7},
        {"row 1", {}, 0xC050, 0, 8},
        {"the last character", {}, 0xFFCF, 632, 199},
        {"R12 bits 4-5 = 1: the page at &4000", {{0xBC00, 12}, {0xBD00, 0x10}}, 0x4000, 0, 0},
        {"a start address of &3028", {{0xBC00, 13}, {0xBD00, 0x28}}, 0xC050, 0, 0},
        {"MA &33FF: the line's last bytes", kWrap, 0xC7FE, 0, 0},
        {"MA &3400 wraps to the start of the 2 KB", kWrap, 0xC000, 16, 0},
    };
    for (const Case& c : cases) {
        Screen screen = WithPens(2);
        Apply(&screen, c.crtc);
        std::vector<uint8_t> ram(0x10000, 0);
        ram[c.address] = 0xFF;
        Picture picture = screen.Render(ram.data());
        size_t lit = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x)
                if (PenOf(picture.At(x, y)) == 1) ++lit;
        EXPECT_EQ(lit, 16u) << c.what << ": 8 pixels on 2 picture lines, nowhere else";
        for (uint32_t x = c.x; x < c.x + 8; ++x)
            for (uint32_t y = 2 * c.line; y < 2 * c.line + 2; ++y)
                ASSERT_EQ(PenOf(picture.At(x, y)), 1) << c.what << " at " << x << ", " << y;
    }
}

TEST(Screen, IsAsLargeAsTheCrtcDisplaysCutToAFrame) {
    struct Case {
        uint8_t r1, r6, r9;
        uint32_t width, height;
    };
    const Case cases[] = {
        {40, 25, 7, 640, 400},  {32, 32, 7, 512, 512},  {20, 10, 3, 320, 80},
        {64, 39, 7, 1024, 624}, {80, 30, 7, 1024, 480},  // 64 characters at most
        {40, 40, 7, 640, 624},                           // 312 scan lines at most
        {40, 25, 0, 640, 50},   {0, 25, 7, 0, 400},
    };
    for (const Case& c : cases) {
        Screen screen;
        Apply(&screen, {{0xBC00, 1},
                        {0xBD00, c.r1},
                        {0xBC00, 6},
                        {0xBD00, c.r6},
                        {0xBC00, 9},
                        {0xBD00, c.r9}});
        std::vector<uint8_t> ram(0x10000, 0x5A);
        Picture picture = screen.Render(ram.data());
        EXPECT_EQ(picture.width, c.width) << int(c.r1) << " x " << int(c.r6);
        EXPECT_EQ(picture.height, c.height) << int(c.r1) << " x " << int(c.r6);
        EXPECT_EQ(picture.rgb.size(), size_t(c.width) * c.height * 3);
    }
}

Picture ReadPng(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.width = image.width;
        picture.height = image.height;
    }
    return picture;
}

TEST(Screen, ScreenshotIsThePictureAsPngOrSaysWhyNot) {
    TempFolder folder;
    Screen screen = WithPens(0);
    std::vector<uint8_t> ram(0x10000);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7 + (i >> 8));
    std::string path = folder.File("screen.png");
    std::string error;
    ASSERT_TRUE(WriteScreenshot(screen, ram.data(), path, &error)) << error;
    Picture written = ReadPng(path);
    Picture drawn = screen.Render(ram.data());
    ASSERT_EQ(written.width, 640u);
    ASSERT_EQ(written.height, 400u);
    EXPECT_TRUE(written.rgb == drawn.rgb);

    EXPECT_FALSE(WriteScreenshot(screen, ram.data(), folder.File("none/screen.png"), &error));
    EXPECT_EQ(error.rfind(folder.File("none/screen.png") + ": ", 0), 0u) << error;

    Apply(&screen, {{0xBC00, 6}, {0xBD00, 0}});
    EXPECT_FALSE(WriteScreenshot(screen, ram.data(), path, &error));
    EXPECT_NE(error.find("the screen shows nothing"), std::string::npos) << error;
    EXPECT_EQ(ReadPng(path).width, 640u) << "the file is left as it was";
}

}  // namespace
}  // namespace machine
