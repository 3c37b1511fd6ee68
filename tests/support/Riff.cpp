/*
 * Builds cartridge files in memory and writes them to disk. The image makers turn pages into
 * chunks and pass them to one builder, which writes the header and appends the chunks in order;
 * each append also raises the size in the header, so the file is consistent after every step.
 */
#include "tests/support/Riff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cartridge/ByteOrder.h"

namespace riff {

namespace {

void Put32(Bytes* bytes, uint32_t value) {
    // The pointer is taken after the resize, which may move the data.
    bytes->resize(bytes->size() + 4);
    PutLittleEndian32(bytes->data() + bytes->size() - 4, value);
}

}  // namespace

Chunk Cb(int number, Bytes data) {
    // Room for four characters and the ending null, so number must lie from 0 to 99.
    char id[5];
    snprintf(id, sizeof id, "cb%02d", number);
    return Chunk{id, std::move(data), std::nullopt};
}

Chunk Cx(uint32_t page, Bytes data) {
    std::string id = {'C', 'X', char(page >> 8), char(page & 0xFF)};
    return Chunk{id, std::move(data), std::nullopt};
}

Chunk Nbbk(int16_t period) {
    // The unsigned copy keeps the bits of a negative period: -2 becomes 0xFFFE, stored as FF FE.
    uint16_t value = uint16_t(period);
    return Chunk{"NBBK", Bytes{uint8_t(value >> 8), uint8_t(value)}, std::nullopt};
}

Bytes Riff(const std::string& form, const std::vector<Chunk>& chunks,
           std::optional<uint32_t> riffSize) {
    size_t size = 8 + form.size();
    for (const Chunk& chunk : chunks) size += chunk.id.size() + 4 + chunk.data.size();
    Bytes file = {'R', 'I', 'F', 'F'};
    file.reserve(size);
    Put32(&file, uint32_t(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    for (const Chunk& chunk : chunks) Append(&file, chunk);
    // Must come after the chunks, because each append adds to this field.
    if (riffSize) PutLittleEndian32(file.data() + 4, *riffSize);
    return file;
}

void Append(Bytes* file, const Chunk& chunk) {
    file->insert(file->end(), chunk.id.begin(), chunk.id.end());
    Put32(file, chunk.declaredSize.value_or(uint32_t(chunk.data.size())));
    file->insert(file->end(), chunk.data.begin(), chunk.data.end());
    // Counts the bytes really added, even when declaredSize says otherwise: a page of 0x4000 bytes
    // adds 4 + 4 + 16384 = 16392.
    PutLittleEndian32(file->data() + 4, LittleEndian32(file->data() + 4) +
                                            uint32_t(chunk.id.size() + 4 + chunk.data.size()));
}

Bytes PlainImage(const std::vector<Bytes>& pages) {
    std::vector<Chunk> chunks;
    for (size_t page = 0; page < pages.size(); ++page) chunks.push_back(Cb(int(page), pages[page]));
    return Riff("AMS!", chunks);
}

Bytes ExtendedImage(const std::vector<Bytes>& pages) {
    std::vector<Chunk> chunks;
    for (size_t page = 0; page < pages.size(); ++page)
        chunks.push_back(Cx(uint32_t(page), pages[page]));
    return Riff("CXME", chunks);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    // fwrite may not be handed the null data of an empty file.
    bool written = file != nullptr &&
                   (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    // Kept now, since fclose may change errno.
    int error = errno;
    // fclose writes out what is still buffered, so its failure counts too. It stands before the
    // test of written so that the file is closed even after a failed write, whose own error is
    // then kept.
    if (file != nullptr && fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw std::runtime_error("cannot write " + path + ": " + strerror(error));
}

}  // namespace riff
