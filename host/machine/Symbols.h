// The symbols of --symbols FILE, for the debugger: the symbol tables of the
// two assemblers cartridge authors use, one symbol a line,
//   pasmo (its third file argument):   name<TAB>EQU 0C000H
//   sjasmplus (--sym=FILE):             name: EQU 0x0000C000
// Both forms may stand in one file; empty lines and lines starting with ';'
// are skipped. The file must be a regular one of at most kMaxFileBytes. A value beyond 16 bits
// (sjasmplus writes 32) is no address and is left out.
#ifndef DUOSLOT_HOST_MACHINE_SYMBOLS_H
#define DUOSLOT_HOST_MACHINE_SYMBOLS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// A number as assemblers and the CPC write them: &C000, #C000, $C000,
// 0xC000, 0C000H (a trailing H after a leading digit), or decimal. False
// when text is none of these or exceeds 32 bits.
bool ParseNumber(std::string_view text, uint32_t* value);

// Whether text can be a symbol's name: it must not read as a number or hold
// what separates terms (+, -, :, white space).
bool IsSymbolName(std::string_view text);

class Symbols {
public:
    // Adds the file's symbols (a name given again takes the later value).
    // False with *error "FILE:LINE: what is wrong", or "FILE: why it cannot
    // be read".
    bool Load(const std::string& path, std::string* error);

    // The symbol's value: its name as written, or else the one symbol whose
    // name differs only in case (pasmo's names are not case-sensitive).
    bool Find(std::string_view name, uint16_t* value) const;
    // "name" for a symbol at address, "name+N" for the nearest one below it
    // within kNear bytes; empty when there is none. Of several names at one
    // address the first one read stands.
    std::string Describe(uint16_t address) const;
    // The name of a symbol at exactly address, or empty.
    std::string At(uint16_t address) const;

    bool Empty() const { return byName_.empty(); }

    static constexpr uint16_t kNear = 0x400;
    // A symbol table of this size holds some 300000 symbols.
    static constexpr size_t kMaxFileBytes = 16 << 20;

private:
    std::map<std::string, uint16_t, std::less<>> byName_;
    std::vector<std::string> order_;  // each name once, as first read
    std::map<uint16_t, std::string> byAddress_;
};

}  // namespace machine

#endif
