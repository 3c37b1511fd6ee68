/*
 * Reads assembler symbol tables into maps that the debugger can ask by name or by address. Each
 * line is trimmed, split at EQU, and its name and number are checked before it enters byName_. The
 * address map is derived from that one after the last line, with order_ deciding which name stands
 * where several share an address. Lookups then only read the maps, so a Load has to come before
 * them and must not run beside them.
 */
#include "host/machine/Symbols.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/WholeFile.h"

namespace machine {

namespace {

// Empty text is refused here, so a prefix with nothing after it, such as "&", is no number.
bool Digits(std::string_view text, int base) {
    if (text.empty()) return false;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (base == 16 ? !std::isxdigit(u) : !std::isdigit(u)) return false;
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// "NAME EQU VALUE" or "NAME: EQU VALUE": the name and the value's text, or
// false.
bool SplitLine(std::string_view line, std::string_view* name, std::string_view* value) {
    // For "start: EQU 0x4000" the name ends at the first white space as "start:", loses its colon,
    // and the value's text becomes "0x4000".
    size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    *name = line.substr(0, end);
    if (!name->empty() && name->back() == ':') name->remove_suffix(1);
    std::string_view rest = Trim(line.substr(end));
    // The rest is already trimmed, so four characters with white space after EQU mean that a value
    // follows; "EQU" alone or "EQUAL 5" fails.
    if (rest.size() < 4 || !EqualsIgnoringCase(rest.substr(0, 3), "EQU") ||
        !std::isspace(static_cast<unsigned char>(rest[3])))
        return false;
    *value = Trim(rest.substr(3));
    return !name->empty();
}

}  // namespace

// The notation is settled first, its marks are stripped, and what is left must be digits of that
// base. "0C000H" loses its H and gives 0xC000, while "C000H" starts with no digit, stays decimal
// and fails, which leaves it free to be a name.
bool ParseNumber(std::string_view text, uint32_t* value) {
    int base = 10;
    if (!text.empty() && (text[0] == '&' || text[0] == '#' || text[0] == '$')) {
        text.remove_prefix(1);
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H') &&
               std::isdigit(static_cast<unsigned char>(text[0]))) {
        text.remove_suffix(1);
        base = 16;
    }
    // Ten digits are enough for 4294967295 and keep strtoull far from overflow, so the range test
    // below sees the true value. Leading zeros count towards the ten.
    if (!Digits(text, base) || text.size() > 10) return false;
    unsigned long long v = std::strtoull(std::string(text).c_str(), nullptr, base);
    if (v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

bool IsSymbolName(std::string_view text) {
    if (text.empty()) return false;
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (std::isdigit(first) || std::strchr("&#$%", first) != nullptr) return false;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u) || std::iscntrl(u) || std::strchr("+-:;,()", u) != nullptr)
            return false;
    }
    return true;
}

// Stops at the first bad line. Loading a second file adds to the first, as neither byName_ nor
// order_ is cleared.
bool Symbols::Load(const std::string& path, std::string* error) {
    // Never waiting on what stands at the name (a FIFO would block the
    // start), and never filling the memory with what is no symbol table.
    std::string contents;
    if (!files::ReadWholeFile(path.c_str(), kMaxFileBytes, &contents)) {
        *error = path + ": " + files::WholeFileError(errno, kMaxFileBytes);
        return false;
    }
    unsigned number = 0;
    for (size_t at = 0; at < contents.size();) {
        // A last line without a newline ends at the end of the contents; at then passes the size
        // and the loop ends.
        size_t end = std::min(contents.find('\n', at), contents.size());
        std::string_view line = Trim(std::string_view(contents).substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty() || line[0] == ';') continue;
        std::string_view name, text;
        uint32_t value = 0;
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (!SplitLine(line, &name, &text)) {
            *error =
                where + "not a symbol (NAME EQU VALUE or NAME: EQU VALUE): " + std::string(line);
            return false;
        }
        if (!IsSymbolName(name)) {
            *error = where + "\"" + std::string(name) + "\" cannot be a symbol's name";
            return false;
        }
        if (!ParseNumber(text, &value)) {
            *error = where + "\"" + std::string(text) + "\" is not a number";
            return false;
        }
        // Tested after the parse, so a malformed value is still an error while a well-formed
        // 0x00010000 is just passed over.
        if (value > 0xFFFF) continue;
        // A repeated name takes the new value but keeps its first place in order_.
        auto [entry, added] = byName_.insert_or_assign(std::string(name), uint16_t(value));
        if (added) order_.push_back(entry->first);
    }
    // Built afresh because a repeated name may have moved to another address. emplace leaves an
    // existing entry alone, so walking order_ lets the first name read keep the address.
    byAddress_.clear();
    for (const std::string& name : order_) byAddress_.emplace(byName_.find(name)->second, name);
    return true;
}

bool Symbols::Find(std::string_view name, uint16_t* value) const {
    auto exact = byName_.find(name);
    if (exact != byName_.end()) {
        *value = exact->second;
        return true;
    }
    // No exact match: every name is compared, since a second match in another case makes the
    // answer ambiguous.
    const std::pair<const std::string, uint16_t>* match = nullptr;
    for (const auto& entry : byName_) {
        if (!EqualsIgnoringCase(entry.first, name)) continue;
        if (match != nullptr) return false;  // two names differ only in case: neither is meant
        match = &entry;
    }
    if (match == nullptr) return false;
    *value = match->second;
    return true;
}

std::string Symbols::Describe(uint16_t address) const {
    // upper_bound gives the first symbol above address, so the one before it is the nearest at or
    // below. With "start" at 0xC000, address 0xC010 gives "start+16" (the offset is decimal), and
    // 0xC400 gives nothing because its offset has reached kNear.
    auto above = byAddress_.upper_bound(address);
    if (above == byAddress_.begin()) return std::string();
    auto at = std::prev(above);
    uint16_t offset = uint16_t(address - at->first);
    if (offset >= kNear) return std::string();
    return offset == 0 ? at->second : at->second + "+" + std::to_string(offset);
}

std::string Symbols::At(uint16_t address) const {
    auto at = byAddress_.find(address);
    return at != byAddress_.end() ? at->second : std::string();
}

}  // namespace machine
