// The screen of the machine the host imitates, drawn from its 64 KB of RAM
// as the Gate Array and the CRTC would show it: one picture of the whole
// frame at a time, from the state they are in when it is drawn. Nothing
// within a frame is followed (no split screens, no mode or ink changed
// part-way down, no raster effects).
//
// What is followed of the two chips, from the bytes a program writes to
// them:
//   - the Gate Array (a port with A15 = 0 and A14 = 1, &7Fxx): &00-&3F
//     select a pen (bit 4 set: the border, else pen 0-15), &40-&7F give the
//     selected pen a hardware colour (bits 0-4), &80-&BF choose the screen
//     mode (bits 0-1); &C0-&FF (the RAM configuration of larger machines)
//     mean nothing here;
//   - the CRTC (a port with A14 = 0; A9 = 0 and A8 = 0, &BCxx, selects a
//     register, A9 = 0 and A8 = 1, &BDxx, writes it): R1 (characters a line),
//     R6 (character rows), R9 (scan lines a row, less one), R12 and R13 (the
//     start address). The other registers (timing, sync, cursor) are kept
//     but draw nothing.
//
// Layout: each CRTC character is two bytes. Character c of scan line ra of
// row r has MA = (R12 << 8 | R13) + r * R1 + c, taken to 14 bits, and its
// bytes lie at ((MA >> 12) & 3) << 14 | (ra & 7) << 11 | (MA & &3FF) << 1,
// plus 0 and 1: R12 bits 4-5 choose the 16 KB page, and a line's bytes wrap
// within 2 KB. In a byte the leftmost pixel takes the highest bits: mode 2
// has 8 pixels of one bit; mode 1 has 4, pixel i's pen being bit 7-i (its
// bit 0) and bit 3-i (its bit 1); mode 0 has 2, pixel 0's pen being bits
// 7, 3, 5, 1 (its bits 0, 1, 2, 3) and pixel 1's bits 6, 2, 4, 0. Mode 3
// is mode 0's width with mode 1's four pens (bits 0 and 1 of mode 0's).
//
// The picture is the displayed area only (no border), at two picture pixels
// across per mode-1 pixel and two picture lines per scan line: 640 x 400 for
// 40 characters of 25 rows of 8 lines. It is cut to what one frame can hold,
// 64 characters a line and 312 scan lines.
#ifndef DUOSLOT_HOST_MACHINE_SCREEN_H
#define DUOSLOT_HOST_MACHINE_SCREEN_H

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// The 27 colours of the hardware palette by hardware colour number (0-31;
// five numbers repeat others), as 0xRRGGBB: each of red, green and blue is
// off, half (&80) or full.
extern const uint32_t kHardwareColours[32];

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height pixels, three bytes each, row by row
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

class Screen {
public:
    enum : uint32_t {
        kMaxCharacters = 64,  // a 64 µs line at one character a microsecond
        kMaxScanLines = 312,  // a 50 Hz frame
    };

    // As the machine's firmware leaves the chips after its start: mode 1,
    // its colours, 40 x 25 characters of 8 scan lines at &C000.
    Screen() { Reset(); }
    void Reset();

    // Every OUT of the machine; only the Gate Array's and the CRTC's count.
    void WriteIO(uint16_t port, uint8_t value) {
        if ((port & 0xC000) == 0x4000 || (port & 0x4000) == 0) Follow(port, value);
    }

    uint8_t Mode() const { return mode_; }
    // Pens 0-15, then the border: hardware colour numbers.
    uint8_t Ink(unsigned pen) const { return inks_[pen]; }
    uint8_t Register(unsigned r) const { return crtc_[r & 31]; }
    // Characters a line and scan lines shown, cut to a frame.
    uint32_t Characters() const;
    uint32_t ScanLines() const;

    // The picture the RAM shows now.
    Picture Render(const uint8_t* ram) const;

private:
    void Follow(uint16_t port, uint8_t value);

    uint8_t mode_;
    uint8_t pen_;  // 0-15, 16 the border
    uint8_t inks_[17];
    uint8_t select_;  // the CRTC's selected register
    uint8_t crtc_[32];
};

// Writes the picture as a PNG file (8-bit RGB) through files/'s safe-write
// helper. False with *error saying why, starting with path.
bool WritePng(const Picture& picture, const std::string& path, std::string* error);

// The screen as it stands, drawn from ram, written to path as PNG: the
// debugger's screenshot and --screenshot's. A display of no size (R1, R6
// at 0) is no picture: false with *error saying so, as for a failed write.
bool WriteScreenshot(const Screen& screen, const uint8_t* ram, const std::string& path,
                     std::string* error);

}  // namespace machine

#endif
