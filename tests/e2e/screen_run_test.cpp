// The screen of a run: the guide's screen cartridge, taken through
// --screenshot mode by mode and held pixel by pixel against what it draws
// (its bars, its font, its inks as the hardware palette shows them); the
// live window under SDL's dummy video driver; the progress line on a
// terminal.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/e2e/Support.h"
#include "tests/support/Run.h"

namespace e2e {
namespace {

// The picture of a PNG file, 0xRRGGBB a pixel; empty when it does not read.
struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

Png ReadPng(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return png;
    png.width = image.width;
    png.height = image.height;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        png.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return png;
}

// The screen cartridge's inks, pens 0-15, in the palette's colours: blue,
// bright white, bright red, bright green, bright blue, bright yellow,
// bright cyan, bright magenta, orange, sky blue, pink, lime, mauve, sea
// green, red, pastel yellow.
const uint32_t kPenColours[16] = {0x000080, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                  0x00FFFF, 0xFF00FF, 0xFF8000, 0x0080FF, 0xFF8080, 0x80FF00,
                                  0x8000FF, 0x00FF80, 0x800000, 0xFFFF80};

// The program's font, from its source: the bytes between "font:" and
// "font_end:", written as %binary.
std::vector<uint8_t> Font() {
    std::ifstream source(std::string(DUOSLOT_EXAMPLES) + "/screen.asm");
    std::string line;
    bool inside = false;
    std::vector<uint8_t> font;
    while (std::getline(source, line)) {
        if (line.rfind("font:", 0) == 0) inside = true;
        if (line.rfind("font_end:", 0) == 0) break;
        if (!inside) continue;
        std::string code = line.substr(0, line.find(';'));
        for (size_t at = code.find('%'); at != std::string::npos; at = code.find('%', at + 1))
            font.push_back(uint8_t(std::stoi(code.substr(at + 1, 8), nullptr, 2)));
    }
    return font;
}

// What the screen cartridge draws in mode: bars of every pen over scan
// lines 0-127, and "MODE n" on lines 160-167 from byte 8 of each line, in
// pen 1 on pen 0; two picture lines a scan line, a mode-1 pixel two
// picture pixels wide.
std::vector<uint32_t> Drawn(int mode, const std::vector<uint8_t>& font) {
    const uint32_t width = 640, pens = mode == 0 ? 16 : mode == 1 ? 4 : 2;
    const uint32_t pixelWidth = 4 >> mode;  // picture pixels a pixel of the mode
    std::vector<uint32_t> picture(width * 400, kPenColours[0]);
    const int name[6] = {0, 1, 2, 3, 4, 5 + mode};  // M O D E space digit
    for (uint32_t line = 0; line < 200; ++line) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t colour = kPenColours[0];
            if (line < 128) colour = kPenColours[x / (width / pens)];
            if (line >= 160 && line < 168 && x >= 64) {
                uint32_t pixel = (x - 64) / pixelWidth, glyph = pixel / 8;
                if (glyph < 6 && (font[8 * name[glyph] + line - 160] >> (7 - pixel % 8) & 1))
                    colour = kPenColours[1];
            }
            picture[2 * line * width + x] = picture[(2 * line + 1) * width + x] = colour;
        }
    }
    return picture;
}

std::string ScreenCartridge(const TempFolder& folder) {
    std::string cartridge = folder.File("screen.cpr");
    support::ProgramRun built =
        support::RunProgram(CPRTOOL_PATH, {"build", cartridge, "--from", DUOSLOT_SCREEN_BIN});
    if (built.status != 0) throw std::runtime_error("cprtool build: " + built.err);
    return cartridge;
}

TEST(ScreenCartridge, EachModesScreenshotIsWhatTheProgramDrew) {
    struct Case {
        int mode;
        const char* seconds;  // stopped by the time limit in this mode; null: to its end
        const char* console;
    };
    const Case cases[] = {
        {0, "1", "Mode 0 shown\n"},
        {1, "2", "Mode 0 shown\nMode 1 shown\n"},
        {2, nullptr, "Mode 0 shown\nMode 1 shown\nMode 2 shown\n"},
    };
    std::vector<uint8_t> font = Font();
    ASSERT_EQ(font.size(), 64u) << "8 glyphs of 8 rows in screen.asm";
    for (const Case& c : cases) {
        TempFolder folder;
        std::string cartridge = ScreenCartridge(folder), shot = folder.File("screen.png");
        std::vector<std::string> args = {"--cartridge",           cartridge,      "--settings",
                                         folder.File("settings"), "--screenshot", shot};
        if (c.seconds != nullptr) args.insert(args.end(), {"--seconds", c.seconds});
        HostRun run = RunHost(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.console);
        EXPECT_NE(run.err.find("screen: mode " + std::to_string(c.mode) +
                               ", 40 x 25 characters of 8 scan lines, written to " + shot),
                  std::string::npos)
            << run.err;
        Png png = ReadPng(shot);
        ASSERT_EQ(png.width, 640u) << "mode " << c.mode;
        ASSERT_EQ(png.height, 400u);
        std::vector<uint32_t> drawn = Drawn(c.mode, font);
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            if (png.pixels[i] != drawn[i] && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << "mode " << c.mode << ": first at x " << first % 640 << ", y "
                             << first / 640 << ": " << std::hex << png.pixels[first]
                             << " instead of " << drawn[first];
    }
}

TEST(ScreenCartridge, AWindowShowsItLiveOrTheRunDoesNotStart) {
    TempFolder folder;
    std::string cartridge = ScreenCartridge(folder);
    std::vector<std::string> args = {
        "--cartridge", cartridge,    "--settings", folder.File("settings"),
        "--window",    "--realtime", "--seconds",  "1"};
    HostRun run = RunHost(folder, args, {"SDL_VIDEODRIVER=dummy"});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t at = run.err.find(" frames shown in the window");
    ASSERT_NE(at, std::string::npos) << run.err;
    int frames = std::atoi(run.err.c_str() + run.err.find_last_not_of("0123456789", at - 1) + 1);
    // A second paced to real time: a picture every 20 ms, never more than
    // one per emulated frame.
    EXPECT_GE(frames, 10) << run.err;
    EXPECT_LE(frames, 51) << run.err;
    EXPECT_EQ(run.out, "Mode 0 shown\n");

    run = RunHost(folder, args, {"SDL_VIDEODRIVER=nosuchdriver"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("duoslot-host: --window: cannot open the window"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "") << "nothing ran";
}

// The lines a terminal shows once it has taken text: a carriage return
// goes back to the line's start, a backspace one column back, and what
// follows writes over what stood there. Trailing spaces are dropped.
std::vector<std::string> Screen(const std::string& text) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (char c : text) {
        std::string& line = lines.back();
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\b') {
            if (column > 0) --column;
        } else {
            if (column >= line.size()) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

TEST(Progress, IsDrawnOnATerminalAroundTheConsoleAndGoneBeforeTheSummary) {
    TempFolder folder;
    std::string cartridge = ScreenCartridge(folder);
    Launch launch;
    launch.args = {"--cartridge", cartridge,   "--settings", folder.File("settings"),
                   "--realtime",  "--seconds", "1.6"};
    launch.out = launch.err = Stream::kTerminal;
    HostRun run = RunHost(folder, launch);
    ASSERT_EQ(run.status, 0) << run.terminal;
    const std::string& shown = run.terminal;
    // "duoslot-host: 0.8 s of 1.6 s emulated, 1.0x real time"
    size_t drawn = 0;
    for (size_t at = shown.find(" s of 1.6 s emulated, "); at != std::string::npos;
         at = shown.find(" s of 1.6 s emulated, ", at + 1))
        ++drawn;
    EXPECT_GE(drawn, 3u) << "a few times a second:\n" << shown;
    // At the end the terminal holds the console text and the summary, each
    // line whole, and no progress.
    std::vector<std::string> lines = Screen(shown);
    ASSERT_GE(lines.size(), 4u) << shown;
    EXPECT_EQ(lines[0], "Mode 0 shown");
    EXPECT_EQ(lines[1], "Mode 1 shown");
    EXPECT_EQ(lines[2].rfind("duoslot-host: cartridge: ", 0), 0u) << lines[2];
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("emulated,"), std::string::npos) << "left on the terminal: " << line;

    // Not on a terminal: never.
    launch.out = launch.err = Stream::kFile;
    run = RunHost(folder, launch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("emulated,"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

}  // namespace
}  // namespace e2e
