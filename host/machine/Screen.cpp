#include "host/machine/Screen.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/SafeWrite.h"

namespace machine {

const uint32_t kHardwareColours[32] = {
    0x808080, 0x808080, 0x00FF80, 0xFFFF80, 0x000080, 0xFF0080, 0x008080, 0xFF8080,
    0xFF0080, 0xFFFF80, 0xFFFF00, 0xFFFFFF, 0xFF0000, 0xFF00FF, 0xFF8000, 0xFF80FF,
    0x000080, 0x00FF80, 0x00FF00, 0x00FFFF, 0x000000, 0x0000FF, 0x008000, 0x0080FF,
    0x800080, 0x80FF80, 0x80FF00, 0x80FFFF, 0x800000, 0x8000FF, 0x808000, 0x8080FF,
};

namespace {

// The firmware's colours for pens 0-15 and the border, as hardware colour
// numbers (its two flashing pens, 14 and 15, at their first colour).
constexpr uint8_t kStartInks[17] = {4, 10, 19, 12, 11, 20, 21, 13, 6, 30, 31, 7, 18, 25, 4, 7, 4};

// A byte's pixels as pens, one for each of the 8 picture pixels it covers.
void BytePens(uint8_t mode, uint8_t byte, uint8_t pens[8]) {
    auto bit = [byte](int n) { return (byte >> n) & 1; };
    switch (mode) {
        case 2:
            for (int i = 0; i < 8; ++i) pens[i] = uint8_t(bit(7 - i));
            break;
        case 1:
            for (int i = 0; i < 4; ++i)
                pens[2 * i] = pens[2 * i + 1] = uint8_t(bit(7 - i) | bit(3 - i) << 1);
            break;
        default:  // 0, and 3 with only the two low bits of each pen
            for (int i = 0; i < 2; ++i) {
                int pen = bit(7 - i) | bit(3 - i) << 1 | bit(5 - i) << 2 | bit(1 - i) << 3;
                if (mode == 3) pen &= 3;
                std::fill(pens + 4 * i, pens + 4 * i + 4, uint8_t(pen));
            }
            break;
    }
}

}  // namespace

void Screen::Reset() {
    mode_ = 1;
    pen_ = 0;
    std::copy(std::begin(kStartInks), std::end(kStartInks), inks_);
    select_ = 0;
    std::fill(std::begin(crtc_), std::end(crtc_), uint8_t(0));
    crtc_[1] = 40;
    crtc_[6] = 25;
    crtc_[9] = 7;
    crtc_[12] = 0x30;
    crtc_[13] = 0x00;
}

// A port with A15 = 0, A14 = 0 reaches the CRTC alone; one with A15 = 0,
// A14 = 1 the Gate Array; both ranges are tested here, as WriteIO lets
// through either.
void Screen::Follow(uint16_t port, uint8_t value) {
    if ((port & 0xC000) == 0x4000) {
        switch (value >> 6) {
            case 0:
                pen_ = (value & 0x10) ? 16 : value & 0x0F;
                break;
            case 1:
                inks_[pen_] = value & 0x1F;
                break;
            case 2:
                // &A0-&BF choose the expansion's lower-ROM page, as on the
                // machines with a cartridge port: no mode in them.
                if ((value & 0x20) == 0) mode_ = value & 3;
                break;
            default:
                break;
        }
    }
    if ((port & 0x4000) == 0) {
        switch ((port >> 8) & 3) {
            case 0:
                select_ = value & 0x1F;
                break;
            case 1:
                crtc_[select_] = value;
                break;
            default:  // status and reads: nothing written
                break;
        }
    }
}

uint32_t Screen::Characters() const {
    return std::min<uint32_t>(crtc_[1], kMaxCharacters);
}

uint32_t Screen::ScanLines() const {
    uint32_t rows = crtc_[6] & 0x7F, lines = (crtc_[9] & 0x1F) + 1u;
    return std::min<uint32_t>(rows * lines, kMaxScanLines);
}

Picture Screen::Render(const uint8_t* ram) const {
    Picture picture;
    const uint32_t characters = Characters(), scanLines = ScanLines();
    const uint32_t linesPerRow = (crtc_[9] & 0x1F) + 1u;
    picture.width = characters * 16;
    picture.height = scanLines * 2;
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    if (picture.rgb.empty()) return picture;
    // Each byte value's 8 picture pixels in this mode, as colours.
    uint32_t colours[256][8];
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t pens[8];
        BytePens(mode_, uint8_t(byte), pens);
        for (int i = 0; i < 8; ++i) colours[byte][i] = kHardwareColours[inks_[pens[i]]];
    }
    const uint32_t start = uint32_t(crtc_[12] & 0x3F) << 8 | crtc_[13];
    const size_t rowBytes = size_t(picture.width) * 3;
    for (uint32_t line = 0; line < scanLines; ++line) {
        uint32_t row = line / linesPerRow, ra = line % linesPerRow;
        uint8_t* out = &picture.rgb[size_t(line) * 2 * rowBytes];
        for (uint32_t c = 0; c < characters; ++c) {
            uint32_t ma = (start + row * crtc_[1] + c) & 0x3FFF;
            uint32_t address = (ma & 0x3000) << 2 | (ra & 7) << 11 | (ma & 0x3FF) << 1;
            for (uint32_t b = 0; b < 2; ++b) {
                for (uint32_t colour : colours[ram[address | b]]) {
                    *out++ = uint8_t(colour >> 16);
                    *out++ = uint8_t(colour >> 8);
                    *out++ = uint8_t(colour);
                }
            }
        }
        // Each scan line is two picture lines.
        uint8_t* first = &picture.rgb[size_t(line) * 2 * rowBytes];
        std::memcpy(first + rowBytes, first, rowBytes);
    }
    return picture;
}

bool WritePng(const Picture& picture, const std::string& path, std::string* error) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // Once for the size, once to encode.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgb.data(), 0, nullptr)) {
        std::vector<uint8_t> encoded(size);
        if (png_image_write_to_memory(&image, encoded.data(), &size, 0, picture.rgb.data(), 0,
                                      nullptr)) {
            if (files::WriteFileSafely(path.c_str(), encoded.data(), size, true)) return true;
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    *error = path + ": cannot encode the picture: " + image.message;
    png_image_free(&image);
    return false;
}

bool WriteScreenshot(const Screen& screen, const uint8_t* ram, const std::string& path,
                     std::string* error) {
    if (screen.Characters() == 0 || screen.ScanLines() == 0) {
        *error = path + ": the screen shows nothing: the CRTC displays " +
                 std::to_string(screen.Characters()) + " characters of " +
                 std::to_string(screen.Register(6) & 0x7F) + " rows (R1, R6)";
        return false;
    }
    return WritePng(screen.Render(ram), path, error);
}

}  // namespace machine
