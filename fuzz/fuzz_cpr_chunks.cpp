// Cartridge files built from a compact description of their chunks, so that
// a few input bytes make files of many pages and banks (raw bytes rarely get
// past the RIFF header). The description:
//
//   byte 0    bit 0: the form, 0 plain ("AMS!"), 1 extended ("CXME");
//             bit 1: the RIFF size lies, larger by byte 1 (1 to 255);
//             bit 2: the file is cut short by (byte 2 + 1) * 61 bytes.
//   then records, an op byte and its operands, to the end of the input:
//     op & 3 == 0  page chunks: first page (2 bytes, high byte first), count
//                  less one (1 byte), size (1 byte, Size below); "cb" and the
//                  page number's last two digits in a plain image, "CX" and
//                  its 16 bits in an extended one
//     op & 3 == 1  an "NBBK" chunk holding 2 bytes; op bit 2: 3 bytes long
//     op & 3 == 2  a chunk of no meaning ("z" and 3 id bytes), size 1 byte
//     op & 3 == 3  a page chunk of the other form ("CX" in a plain image,
//                  "cb" in an extended one), which the loader ignores
//
// Besides what Exercise.h does with an image, the description says what the
// loader must make of it: whether it loads, how many banks it has, and, by
// the tag in the first two bytes of every page chunk, which chunk each page
// number's own page holds (the last one of that number).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "cartridge/ByteOrder.h"
#include "cartridge/CPR.h"
#include "fuzz/Exercise.h"
#include "tests/support/Riff.h"

namespace {

using fuzz::Check;

// Enough for a few hundred whole pages, or thousands of short ones.
constexpr size_t kMaxFileBytes = 4 << 20;

std::string gPath;

// A page chunk's data length from its size byte: a whole page (0), shorter
// (1-127, in steps of 128), longer (128-254, in steps of 64), or empty (255).
uint32_t Size(uint8_t code) {
    if (code == 0) return riff::kPageSize;
    if (code < 128) return code * 128u;
    if (code < 255) return uint32_t(riff::kPageSize) + (code - 127u) * 64;
    return 0;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Take(size_t count) { return size_ - at_ >= count; }
    uint8_t Byte() { return data_[at_++]; }
    bool AtEnd() const { return at_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Expected {
    bool extended = false;
    bool lies = false;
    size_t cut = 0;
    bool uncertain = false;  // an NBBK value the loader may refuse or ignore
    int32_t highest = -1;    // the highest page number held
    // The tag of the last chunk of each page number held, and whether its
    // first two bytes are in the file (0: the page reads as zeros there).
    std::map<uint32_t, uint16_t> tags;
    size_t lastData = 0;  // where the last chunk's data starts
    bool lastIsNbbk = false;
    uint32_t pageChunks = 0;
};

// Notes where the chunk about to be appended begins its data.
void Note(Expected* expected, const riff::Bytes& file, bool nbbk) {
    expected->lastData = file.size() + 8;
    expected->lastIsNbbk = nbbk;
}

// Appends a page chunk for page, tagged with the chunk's place in the file.
void AddPage(riff::Bytes* file, Expected* expected, uint32_t page, uint32_t size) {
    // The chunk's number, never 0 (the tag of a page that reads as zeros).
    auto tag = uint16_t(++expected->pageChunks % 0xFFFF + 1);
    riff::Bytes data(size, 0);
    if (size >= 2) {
        data[0] = uint8_t(tag >> 8);
        data[1] = uint8_t(tag);
    }
    riff::Chunk chunk;
    if (expected->extended) {
        chunk = riff::Cx(page, std::move(data));
    } else {
        chunk = riff::Cb(int(page % 100), std::move(data));
        page %= 100;
    }
    Note(expected, *file, false);
    riff::Append(file, chunk);
    if (!expected->extended && page >= 32) return;  // "cb32" to "cb99" are no pages
    expected->highest = std::max(expected->highest, int32_t(page));
    expected->tags[page] = size >= 2 ? tag : 0;
}

riff::Bytes Build(const uint8_t* data, size_t size, Expected* expected) {
    Reader in(data, size);
    if (!in.Take(3)) return {};
    uint8_t flags = in.Byte(), lie = in.Byte(), cut = in.Byte();
    expected->extended = flags & 1;
    riff::Bytes file = riff::Riff(expected->extended ? "CXME" : "AMS!", {});
    while (!in.AtEnd() && file.size() < kMaxFileBytes) {
        uint8_t op = in.Byte();
        switch (op & 3) {
            case 0: {
                if (!in.Take(4)) break;
                uint32_t first = uint32_t(in.Byte()) << 8;
                first |= in.Byte();
                uint32_t count = in.Byte() + 1u;
                uint32_t length = Size(in.Byte());
                for (uint32_t i = 0; i < count && first + i <= 0xFFFF; ++i) {
                    if (file.size() + 8 + length > kMaxFileBytes) break;
                    AddPage(&file, expected, first + i, length);
                }
                break;
            }
            case 1: {
                if (!in.Take(2)) break;
                uint8_t high = in.Byte(), low = in.Byte();
                riff::Chunk chunk = riff::Nbbk(int16_t(uint16_t(high << 8 | low)));
                if (op & 4) chunk.data.push_back(0);
                if (expected->extended && chunk.data.size() == 2 && int16_t(high << 8 | low) <= 0)
                    expected->uncertain = true;
                Note(expected, file, expected->extended && chunk.data.size() == 2);
                riff::Append(&file, chunk);
                break;
            }
            case 2: {
                if (!in.Take(4)) break;
                std::string id = {'z', char(in.Byte()), char(in.Byte()), char(in.Byte())};
                Note(expected, file, false);
                riff::Append(&file, riff::Chunk{id, riff::Bytes(in.Byte(), 0x5A), std::nullopt});
                break;
            }
            case 3: {
                if (!in.Take(1)) break;
                uint8_t page = in.Byte();
                riff::Chunk chunk = expected->extended ? riff::Cb(page % 100, riff::Bytes(16, 1))
                                                       : riff::Cx(page, riff::Bytes(16, 1));
                Note(expected, file, false);
                riff::Append(&file, chunk);
                break;
            }
        }
    }
    if (flags & 2) {
        expected->lies = true;
        PutLittleEndian32(file.data() + 4, LittleEndian32(file.data() + 4) + (lie != 0 ? lie : 1));
    }
    if (flags & 4) {
        expected->cut = std::min(file.size(), (cut + 1u) * size_t(61));
        file.resize(file.size() - expected->cut);
        // An NBBK value read short is the loader's to take or refuse.
        if (expected->lastIsNbbk && file.size() >= expected->lastData) expected->uncertain = true;
    }
    return file;
}

// Whether the loader must accept the file: every size adds up, it holds
// page 0, and a cut falls inside the last chunk's data, which the loader
// reads as zeros where it is missing.
bool MustLoad(const Expected& e, size_t length) {
    bool cutInsideLastData = e.cut == 0 || (e.lastData > 0 && length >= e.lastData);
    return !e.lies && e.tags.count(0) && cutInsideLastData;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader traces every chunk; at fuzzing speed that is only noise.
    if (!freopen("/dev/null", "w", stdout)) abort();
    const char* folder = getenv("TMPDIR");
    gPath = std::string(folder ? folder : "/tmp") + "/fuzz_cpr_chunks." + std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Expected expected;
    riff::Bytes file = Build(data, size, &expected);
    if (file.empty()) return 0;
    riff::WriteFile(gPath, file);
    CartridgeImageData* cartridge = LoadCPR(gPath.c_str());
    fuzz::CheckReport(gPath.c_str(), cartridge);
    unlink(gPath.c_str());

    bool mustLoad = MustLoad(expected, file.size());
    if (!expected.uncertain) Check((cartridge != nullptr) == mustLoad);
    if (cartridge == nullptr) return 0;

    uint32_t banks = expected.extended ? uint32_t(expected.highest) / 32 + 1 : 1;
    Check(cartridge->bankCount == banks);
    for (uint32_t page = 0; page < banks * 32; ++page) {
        auto held = expected.tags.find(page);
        const uint8_t* own = cartridge->ownPages[page];
        Check((own != nullptr) == (held != expected.tags.end()));
        if (own == nullptr) continue;
        uint16_t tag = uint16_t(own[0] << 8 | own[1]);
        // The cut chunk's bytes that are gone read as zeros.
        Check(tag == held->second || (expected.cut > 0 && tag == 0));
    }
    fuzz::Exercise(cartridge, data, size);
    FreeCPR(cartridge);
    return 0;
}
