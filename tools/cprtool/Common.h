// What cprtool's commands share: its messages and exit statuses, the forms
// as output names give them, loading an image or saying why the loader
// refuses it, what each page number shows, and writing an image. Every rule
// of the file format is the cartridge library's (cartridge/Chunks.h): the
// tool loads with the module's own loader and formats what it reports.
#ifndef DUOSLOT_TOOLS_CPRTOOL_COMMON_H
#define DUOSLOT_TOOLS_CPRTOOL_COMMON_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/CPR.h"
#include "cartridge/Chunks.h"

namespace cprtool {

constexpr size_t kPageSize = kPageSizeCPR;
constexpr uint32_t kPagesPerBank = kPagesPerBankCPR;

// A problem with the arguments: what is wrong, then the synopsis; status 2.
int Usage(const std::string& problem = "");
// The synopsis and what each command does, on standard output; status 0.
int Help();
// A failure: the message on standard error; status 1.
int Fail(const std::string& message);

enum class Form { kUnknown, kPlain, kExtended };

// By the name's ending, .cpr or .xpr in any case.
Form FormOfName(const std::string& name);
uint32_t PageLimit(Form form);
std::string FormName(Form form);  // "a plain image", "an extended image"

std::string Number(uint64_t value);
// "3" or "3-7".
std::string Span(uint32_t first, uint32_t last);
// "page 3" or "pages 3-7".
std::string Pages(uint32_t first, uint32_t last);
// A chunk id in double quotes, bytes that are no plain ASCII as \xNN.
std::string Quoted(const uint8_t* id);

// The image at path, loaded as the module loads it; null when the loader
// refuses it, after a message that says why (status 1). report, when
// given, gets what the load found (its listChunks is the caller's).
CartridgeImageData* LoadOrExplain(const std::string& path, int* status,
                                  LoadReportCPR* report = nullptr);

// The page table the cartridge shows for page numbers 0 .. bankCount*32-1.
uint8_t** ShownPages(CartridgeImageData* cartridge);

// What a page number shows.
struct PageView {
    enum Kind { kHeld, kMirror, kEmpty } kind;
    uint32_t source;  // for a mirror: the page number it repeats
    bool hidden;      // the file held this page, but a mirror covers it
};

std::vector<PageView> Views(CartridgeImageData* cartridge);

using Page = std::pair<uint32_t, std::vector<uint8_t>>;  // page number, 16 KB

std::vector<uint8_t> Bytes(const uint8_t* page);

// Writes pages, in their order, as the image outPath of form, through the
// safe writer; 0, or 1 after the message.
int WriteImage(const std::string& outPath, Form form, const std::vector<Page>& pages);

// One argument of build after OUT: a flat binary (--from), PAGE=FILE, or a
// page file.
struct Source {
    bool flat;
    std::string text;
};

// The commands; each returns the exit status.
int Info(const std::string& path);
int Build(const std::string& outPath, Form form, const std::vector<Source>& sources);
int Extract(const std::string& inPath, const std::string& folder);
int Diff(const std::string& pathA, const std::string& pathB, bool allBytes);
int Convert(const std::string& inPath, const std::string& outPath, Form form);

}  // namespace cprtool

#endif
