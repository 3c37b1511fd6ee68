// The binary catalogue of the platform's locale kit (DefaultCatalog), read
// from a file's bytes: a flattened BMessage that describes the catalogue,
// then one flattened BMessage per entry, back to back.
//
// A flattened message ('1FMH' format, little-endian: the platform refuses
// one of the other byte order ('HMF1') rather than swap it, so catalogues
// are made only for its little-endian architectures) is a 68-byte header,
// field_count field headers of 24 bytes, then data_size bytes of data: each
// field's name with its NUL, then its items (fixed-size items back to back;
// other items each behind a 32-bit length). Fields are found by name
// through the header's hash table, as BMessage finds them.
//
// The reader accepts what the platform's DefaultCatalog::Unflatten accepts
// and nothing it would trip over: every size is checked against the bytes
// that remain, and a file the platform would read out of bounds, divide by
// zero or loop forever on is refused here.
//
// Standard C++ only, so that the catalogue tool builds it on every system.
#ifndef DUOSLOT_CATALOG_CATALOG_ARCHIVE_H
#define DUOSLOT_CATALOG_CATALOG_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace catalogs {

// The flattened message's own numbers, for the reader here and for the
// catalogue tool's writer, so that the two cannot drift apart.
namespace flattened {

// Flattened messages are in the byte order of the machine that wrote them;
// '1FMH' ones, the only form the platform reads without swapping, are
// little-endian. The reader and catalogtool's writer both go through these.
inline uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}
inline void Append16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}
inline void Append32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

constexpr uint32_t kFormatHaiku = 0x31464D48;  // '1FMH'
constexpr size_t kHeaderSize = 68;
constexpr size_t kFieldHeaderSize = 24;
constexpr uint32_t kHashSlots = 5;  // the header's own table has five slots

constexpr uint32_t kMessageValid = 0x0001;
constexpr uint32_t kMessagePassByArea = 0x0080;
constexpr uint16_t kFieldValid = 0x0001;
constexpr uint16_t kFieldFixedSize = 0x0002;

constexpr uint32_t kStringType = 0x43535452;  // 'CSTR'
constexpr uint32_t kInt32Type = 0x4C4F4E47;   // 'LONG'
constexpr uint32_t kInt16Type = 0x53485254;   // 'SHRT'

// BMessage's hash of a field name.
inline uint32_t HashName(const char* name) {
    uint32_t result = 0;
    for (; *name != '\0'; ++name) {
        result = (result << 7) ^ (result >> 24);
        result ^= uint32_t(uint8_t(*name));
    }
    return result ^ (result << 12);
}

}  // namespace flattened

// An entry's key as the kit keys it. A lookup by number asks for the key
// whose hash is the number and whose three strings are empty.
struct CatalogKey {
    uint32_t hash = 0;
    std::string string, context, comment;

    bool operator<(const CatalogKey& other) const {
        return std::tie(hash, string, context, comment) <
               std::tie(other.hash, other.string, other.context, other.comment);
    }
    bool operator==(const CatalogKey& other) const {
        return std::tie(hash, string, context, comment) ==
               std::tie(other.hash, other.string, other.context, other.comment);
    }
};

struct CatalogArchive {
    std::string className;  // "DefaultCatalog"; not checked by the kit
    int16_t version = 0;    // 1
    std::string language;   // "de"
    std::string signature;  // "x-vnd.duoslot-cardbay"
    uint32_t fingerprint = 0;
    // A later entry with the same key replaces an earlier one, as the kit's
    // hash map does.
    std::map<CatalogKey, std::string> entries;
};

// The most a catalogue file may hold, for those that read one whole (the
// stand-in's kit, the catalogue tool): the module's eleven texts take a few
// kilobytes, so anything near this is no catalogue of it.
constexpr size_t kMaxCatalogBytes = 4 << 20;

// A language's name as catalogues are named after it: two or three small
// letters, then any number of parts of two to eight letters or digits, each
// after an underscore ("de", "ast", "pt_BR", "sr_Latn"). The catalogue tool
// makes catalogues of no other name and the stand-in's lookup opens no
// other, so that each catalogue the tool makes is one the lookup can find,
// and a stray locale variable never becomes a path.
bool IsLanguageCode(const std::string& code);

// Reads the catalogue in bytes. False, with the reason in why (when not
// null), for bytes the kit would refuse or could not read safely: not a
// flattened message, cut short, a message without the fields the kit asks
// for, or a fingerprint that is not the sum of the entries' hashes.
bool ReadCatalogArchive(const uint8_t* bytes, size_t size, CatalogArchive* archive,
                        std::string* why = nullptr);

}  // namespace catalogs

#endif
