// Cartridge files for the tests and the benchmarks, written byte by byte from
// what the caller names: the RIFF header, then each chunk's id, size field
// and data one behind the other, with no pad byte (the images that real
// tools write have none). This writer spells out the format on its own,
// never through the cartridge library's rules or walk, so the files it
// makes can judge the library's own reader and writer; it shares only the
// byte order of the sizes (cartridge/ByteOrder.h), and riff_writer_test
// holds its bytes against bytes spelled out by hand. Any field can be made
// to lie, for the files that show a loader fault.
//
// Standard C++ only: the benchmarks link it without GoogleTest.
#ifndef DUOSLOT_TESTS_SUPPORT_RIFF_H
#define DUOSLOT_TESTS_SUPPORT_RIFF_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace riff {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPageSize = 0x4000;

struct Chunk {
    std::string id;                        // four bytes
    Bytes data;                            // what follows the chunk's size field
    std::optional<uint32_t> declaredSize;  // the size field, when it must lie
};

// "cb" and two decimal digits: a page of a plain image.
Chunk Cb(int number, Bytes data);
// "CX" and the page number in 16 bits, high byte first: a page of an
// extended image.
Chunk Cx(uint32_t page, Bytes data);
// "NBBK" with a 16-bit value, high byte first: the mirror period.
Chunk Nbbk(int16_t period);

// "RIFF", the size field, form ("AMS!" plain, "CXME" extended), then the
// chunks. The size field counts the form and the chunks, unless riffSize
// says otherwise. A file cut short is this with fewer bytes.
Bytes Riff(const std::string& form, const std::vector<Chunk>& chunks,
           std::optional<uint32_t> riffSize = std::nullopt);
// Puts chunk behind the end of file and adds what it took to the RIFF size
// field: for files of more chunks than are worth holding at once.
void Append(Bytes* file, const Chunk& chunk);

// The pages in order as chunks cb00, cb01 ... of a plain image, or CX 0,
// CX 1 ... of an extended one.
Bytes PlainImage(const std::vector<Bytes>& pages);
Bytes ExtendedImage(const std::vector<Bytes>& pages);

// Writes bytes as the whole file at path; throws std::runtime_error when
// that fails.
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace riff

#endif
