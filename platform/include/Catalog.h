// BCatalog: translated texts of one image, looked up by number.
#ifndef _CATALOG_H
#define _CATALOG_H

#include <SupportDefs.h>

#include <map>
#include <string>

#pragma GCC visibility push(default)

class BCatalog {
public:
    BCatalog();
    virtual ~BCatalog();

    // The translation for id, or null when the catalogue has none.
    const char* GetString(uint32 id);

    // Stand-in: how the catalogue is filled, before it is installed with
    // BLocaleRoster::SetCatalog (lookups and fills do not run together).
    // An empty translation is kept: GetString then returns "".
    void SetString(uint32 id, const char* text);

    // Adds the numbered entries of a catkeys file (UTF-8 text, lines ending
    // in LF or CR LF):
    //   line 1:   the header, "1<TAB>language<TAB>signature<TAB>checksum";
    //             read but not checked
    //   entries:  "source<TAB>context<TAB>comment<TAB>translation"
    // An entry whose source column is a decimal number (digits only, at most
    // 4294967295) is the text of that id: "7\t\t\t<text 7>". Context and
    // comment are free. Other entries are keyed by their source text, which
    // this lookup by number never asks for: they are skipped. In the
    // translation "\n" is a line feed, "\t" a tab, "\\" a backslash and
    // "\xHH" the byte 0xHH (for the escape byte, "\x1b"); any other byte,
    // the escape byte included, may also stand as it is. Blank lines are
    // skipped; a later entry for an id replaces an earlier one.
    // B_OK; B_ENTRY_NOT_FOUND for a missing file, B_IO_ERROR when it cannot
    // be read, B_BAD_DATA for an empty file or an entry without exactly four
    // columns. On failure the catalogue is left as it was.
    status_t ReadCatkeys(const char* path);

private:
    std::map<uint32, std::string> fStrings;
};

#pragma GCC visibility pop

#endif
