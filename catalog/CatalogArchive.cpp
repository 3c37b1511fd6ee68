/*
 * Turns the bytes of a binary catalogue into a CatalogArchive, checking them as it goes.
 * ReadCatalogArchive uses one Message object over and over: Read checks the layout of a message
 * and points into the caller's bytes, then the Find methods look up fields in it until the next
 * Read replaces it. All lookups go through FindItem, which relies on the bounds Read has checked.
 * Reasons for a failure travel up in one string that gains the name of the message on the way, and
 * the fingerprint is compared last, when all entries are in the map.
 */
#include "catalog/CatalogArchive.h"

#include <cstring>
#include <vector>

namespace catalogs {

namespace {

using namespace flattened;

// Returns false so that a caller can record the reason and leave in one statement; a null why
// drops the reason.
bool Fail(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// kNo means the field can't be had (absent, of another type, without items), which an optional
// field may be. kBad means its bytes or its hash chain can't be followed, and the whole catalogue
// is then refused.
enum class Found { kYes, kNo, kBad };

// One flattened message, read in place from the file's bytes.
class Message {
public:
    // Copies the field headers but not the data: fData points into bytes, which must outlive the
    // lookups. Members are overwritten step by step, so after false the message must not be
    // searched.
    bool Read(const uint8_t* bytes, size_t size, size_t* used, std::string* why);

    Found FindString(const char* name, std::string* value, std::string* why) const;
    // An int32 (kInt32Type, 4 bytes) or an int16 (kInt16Type, 2 bytes).
    Found FindInteger(const char* name, uint32_t type, size_t bytes, uint32_t* value,
                      std::string* why) const;

private:
    // offset counts from fData and leads to the name, with the items right behind it. A negative
    // next ends the chain.
    struct Field {
        uint16_t flags, nameLength;
        uint32_t type, count, dataSize, offset;
        int32_t next;
    };

    // The first item of the field called name, as BMessage::FindData finds
    // it: through the hash table and the fields' chains.
    Found FindItem(const char* name, uint32_t type, const uint8_t** item, size_t* itemSize,
                   std::string* why) const;

    const uint8_t* fData = nullptr;
    uint32_t fDataSize = 0;
    std::vector<Field> fFields;
    uint32_t fHashSize = 0;
    int32_t fHash[kHashSlots] = {};
};

bool Message::Read(const uint8_t* bytes, size_t size, size_t* used, std::string* why) {
    if (size < 4) return Fail(why, "cut short: no message header");
    if (Get32(bytes) != kFormatHaiku) return Fail(why, "not a flattened message ('1FMH')");
    if (size < kHeaderSize) return Fail(why, "cut short inside the message header");
    uint32_t flags = Get32(bytes + 8);
    if ((flags & kMessageValid) == 0) return Fail(why, "the message is not marked valid");
    // The flag alone is no ground for refusal: with a negative area number the data is taken to
    // follow the field headers.
    if ((flags & kMessagePassByArea) != 0 && int32_t(Get32(bytes + 20)) >= 0)
        return Fail(why, "the message's data lies in a memory area, not in the file");
    fDataSize = Get32(bytes + 36);
    uint32_t fieldCount = Get32(bytes + 40);
    fHashSize = Get32(bytes + 44);
    // The kit takes names modulo this size and reads that slot of the
    // header's five: anything else would divide by zero or read past it.
    if (fHashSize == 0 || fHashSize > kHashSlots)
        return Fail(why, "hash table size " + std::to_string(fHashSize) + " (must be 1 to 5)");
    for (uint32_t i = 0; i < kHashSlots; ++i) fHash[i] = int32_t(Get32(bytes + 48 + 4 * i));

    size_t remaining = size - kHeaderSize;
    // Dividing avoids a product that could overflow where size_t has 32 bits. With 100 bytes left,
    // 100 / 24 allows 4 headers, and the subtraction below can't go under zero.
    if (fieldCount > remaining / kFieldHeaderSize)
        return Fail(why, "cut short: " + std::to_string(fieldCount) + " field headers announced");
    const uint8_t* headers = bytes + kHeaderSize;
    remaining -= size_t(fieldCount) * kFieldHeaderSize;
    if (fDataSize > remaining)
        return Fail(why, "cut short: " + std::to_string(fDataSize) + " bytes of data announced, " +
                             std::to_string(remaining) + " left");
    fData = headers + size_t(fieldCount) * kFieldHeaderSize;

    fFields.clear();
    fFields.reserve(fieldCount);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const uint8_t* p = headers + size_t(i) * kFieldHeaderSize;
        Field field{Get16(p),      Get16(p + 2),  Get32(p + 4),          Get32(p + 8),
                    Get32(p + 12), Get32(p + 16), int32_t(Get32(p + 20))};
        // Summed in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a name of 16 bytes would wrap
        // to 0 and pass. FindItem uses offset, nameLength and dataSize without testing them
        // against the data again.
        uint64_t end = uint64_t(field.offset) + field.nameLength + field.dataSize;
        if (end > fDataSize)
            return Fail(why, "field " + std::to_string(i) + " lies beyond the message's data");
        // This proves only that the link leads to an existing field; links may still form a
        // circle, which FindItem catches by counting.
        if (field.next >= 0 && uint32_t(field.next) >= fieldCount)
            return Fail(why, "field " + std::to_string(i) + " chains to a field that is not there");
        fFields.push_back(field);
    }
    *used = kHeaderSize + size_t(fieldCount) * kFieldHeaderSize + fDataSize;
    return true;
}

Found Message::FindItem(const char* name, uint32_t type, const uint8_t** item, size_t* itemSize,
                        std::string* why) const {
    // Set ahead of the search, so the plain kNo returns below already carry a reason; the other
    // failures overwrite it.
    Fail(why, std::string("no field ") + name);
    if (fFields.empty() || fDataSize == 0) return Found::kNo;
    int32_t index = fHash[HashName(name) % fHashSize];
    // A chain visits each field at most once; a longer one loops.
    for (size_t steps = 0; index >= 0; ++steps) {
        // The slots of fHash come straight from the header, so the first index is checked here.
        // With 3 fields, a fourth step that still has an index means a loop.
        if (uint32_t(index) >= fFields.size() || steps == fFields.size()) {
            Fail(why, std::string("the hash chain of ") + name + " is broken");
            return Found::kBad;
        }
        const Field& field = fFields[size_t(index)];
        if ((field.flags & kFieldValid) == 0) return Found::kNo;  // the kit stops there too
        // Compared as the kit compares: up to the stored name's length.
        if (strncmp(reinterpret_cast<const char*>(fData + field.offset), name, field.nameLength) ==
            0) {
            if (field.type != type) {
                Fail(why, std::string(name) + " has another type");
                return Found::kNo;
            }
            // Also keeps the division below from dividing by zero. A fixed-size field of 8 bytes
            // with 2 items gives an item size of 4.
            if (field.count == 0) {
                Fail(why, std::string(name) + " holds no item");
                return Found::kNo;
            }
            const uint8_t* items = fData + field.offset + field.nameLength;
            if ((field.flags & kFieldFixedSize) != 0) {
                *item = items;
                *itemSize = field.dataSize / field.count;
                return Found::kYes;
            }
            // The first test must come first: it keeps Get32 inside the field and dataSize - 4
            // from wrapping. A field of 10 bytes can hold a first item of at most 6.
            if (field.dataSize < 4 || Get32(items) > field.dataSize - 4) {
                Fail(why, std::string("the first item of ") + name + " lies beyond its field");
                return Found::kBad;
            }
            *item = items + 4;
            *itemSize = Get32(items);
            return Found::kYes;
        }
        index = field.next;
    }
    return Found::kNo;
}

// The value ends at the first NUL, and item bytes behind it are dropped. *value changes only on
// kYes.
Found Message::FindString(const char* name, std::string* value, std::string* why) const {
    const uint8_t* item;
    size_t size;
    Found found = FindItem(name, kStringType, &item, &size, why);
    if (found != Found::kYes) return found;
    // The kit hands out a pointer to the bytes and trusts the NUL to be there.
    const void* nul = memchr(item, '\0', size);
    if (nul == nullptr) {
        Fail(why, std::string(name) + " is a string without its NUL");
        return Found::kBad;
    }
    value->assign(reinterpret_cast<const char*>(item), static_cast<const uint8_t*>(nul) - item);
    return Found::kYes;
}

// An int16 comes back without its sign extended: 0xFFFF gives 65535, and the caller casts it to
// int16_t to get -1.
Found Message::FindInteger(const char* name, uint32_t type, size_t bytes, uint32_t* value,
                           std::string* why) const {
    const uint8_t* item;
    size_t size;
    Found found = FindItem(name, type, &item, &size, why);
    if (found != Found::kYes) return found;
    // The kit copies the integer's size from wherever the item starts.
    if (size != bytes) {
        Fail(why, std::string(name) + " is an integer of " + std::to_string(size) + " bytes, not " +
                      std::to_string(bytes));
        return Found::kBad;
    }
    *value = bytes == 2 ? Get16(item) : Get32(item);
    return Found::kYes;
}

// A field the kit asks for without checking the answer: missing is empty.
bool FindOptional(const Message& message, const char* name, std::string* value, std::string* why) {
    value->clear();
    // A field of another type or without items passes as missing too; only kBad fails.
    return message.FindString(name, value, why) != Found::kBad;
}

// The lookup is an argument, so it has run and filled *why before this body puts where in front,
// as in "entry 3: no field c:hash".
bool FindRequired(Found found, const std::string& where, std::string* why) {
    if (found == Found::kYes) return true;
    if (why != nullptr) *why = where + ": " + *why;
    return false;
}

bool IsSmallLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsLetterOrDigit(char c) {
    return IsSmallLetter(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsLanguageCode(const std::string& code) {
    size_t i = 0;
    while (i < code.size() && IsSmallLetter(code[i])) ++i;
    // The loop above takes the whole run of small letters, so "abcd" stops at 4 and is refused
    // instead of being cut to three.
    if (i < 2 || i > 3) return false;
    while (i < code.size()) {
        if (code[i++] != '_') return false;
        size_t start = i;
        while (i < code.size() && IsLetterOrDigit(code[i])) ++i;
        // "pt_BR" has a part of 2 and passes; "de_" ends in an empty part and fails.
        if (i - start < 2 || i - start > 8) return false;
    }
    return true;
}

// Clears *archive first and fills it while reading, so after false it may hold part of the
// catalogue and must not be used.
bool ReadCatalogArchive(const uint8_t* bytes, size_t size, CatalogArchive* archive,
                        std::string* why) {
    std::string reason;
    *archive = CatalogArchive();
    Message message;
    size_t used = 0;
    if (!message.Read(bytes, size, &used, &reason)) return Fail(why, "header message: " + reason);

    uint32_t version = 0, count = 0;
    // The chain stops at the first failure, so reason still belongs to the field that failed.
    if (!FindRequired(message.FindInteger("c:ver", kInt16Type, 2, &version, &reason),
                      "header message", &reason) ||
        !FindRequired(message.FindInteger("c:sz", kInt32Type, 4, &count, &reason), "header message",
                      &reason) ||
        !FindOptional(message, "class", &archive->className, &reason) ||
        !FindOptional(message, "c:lang", &archive->language, &reason) ||
        !FindOptional(message, "c:sig", &archive->signature, &reason))
        return Fail(why, reason);
    archive->version = int16_t(version);
    // A missing fingerprint is let through as 0, which then has to match the sum when there are
    // entries.
    if (message.FindInteger("c:fpr", kInt32Type, 4, &archive->fingerprint, &reason) == Found::kBad)
        return Fail(why, "header message: " + reason);

    // Each message starts where the one before ended. Read never reports more bytes used than it
    // was given, so size - offset can't wrap.
    size_t offset = used;
    // A count of none or less is an empty catalogue, as the kit reads it.
    for (int32_t i = 0; i < int32_t(count); ++i) {
        std::string where = "entry " + std::to_string(i);
        if (!message.Read(bytes + offset, size - offset, &used, &reason))
            return Fail(why, where + " of " + std::to_string(int32_t(count)) + ": " + reason);
        offset += used;
        CatalogKey key;
        std::string translation;
        if (!FindRequired(message.FindString("c:ostr", &key.string, &reason), where, &reason) ||
            !FindRequired(message.FindString("c:ctxt", &key.context, &reason), where, &reason) ||
            !FindRequired(message.FindString("c:comt", &key.comment, &reason), where, &reason) ||
            !FindRequired(message.FindInteger("c:hash", kInt32Type, 4, &key.hash, &reason), where,
                          &reason) ||
            !FindRequired(message.FindString("c:tstr", &translation, &reason), where, &reason))
            return Fail(why, reason);
        archive->entries[key] = std::move(translation);
    }

    // The kit sums the keys it holds, so a key given twice counts once.
    if (int32_t(count) > 0) {
        // Unsigned 32-bit addition wraps by design of the type: hashes 0xFFFFFFFF and 2 sum to 1.
        uint32_t sum = 0;
        for (const auto& entry : archive->entries) sum += entry.first.hash;
        if (sum != archive->fingerprint)
            return Fail(why, "fingerprint " + std::to_string(archive->fingerprint) +
                                 " is not the sum of the entries' hashes (" + std::to_string(sum) +
                                 ")");
    }
    // Bytes behind the last counted entry are not looked at, and with a count of 0 or less the
    // fingerprint isn't compared.
    return true;
}

}  // namespace catalogs
