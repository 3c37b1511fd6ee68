// cprtool build: an image of 16 KB pages from a flat binary, from files
// placed at given pages, and from page files taken in order.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/cprtool/Common.h"

namespace cprtool {

namespace {

// Reads file as pages from page `first` on, 16 KB each, the last one padded
// with zeros (an empty file makes one page of zeros). A page file holds one
// page at most; a flat binary as many as the image has room for.
int ReadPages(const std::string& file, uint32_t first, Form form, bool onePage,
              std::vector<Page>* pages) {
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) return Fail("cannot open " + file + ": " + strerror(errno));
    int status = 0;
    for (uint32_t page = first;; ++page) {
        std::vector<uint8_t> data(kPageSize, 0);
        size_t got = fread(data.data(), 1, kPageSize, in);
        if (ferror(in)) {
            status = Fail("cannot read " + file + ": " + strerror(errno));
            break;
        }
        if (got == 0 && page != first) break;
        if (page >= PageLimit(form)) {
            status = Fail(file + " goes past page " + Number(PageLimit(form) - 1) +
                          ", the last page of " + FormName(form));
            break;
        }
        pages->emplace_back(page, std::move(data));
        if (got < kPageSize) break;
        if (onePage) {
            if (fgetc(in) != EOF) status = Fail(file + ": larger than a 16384-byte page");
            break;
        }
    }
    fclose(in);
    return status;
}

// "12=music.bin": digits, then '=' and the file.
bool IsNumberedPage(const std::string& argument) {
    size_t equals = argument.find('=');
    return equals != std::string::npos && equals > 0 &&
           std::all_of(argument.begin(), argument.begin() + equals,
                       [](unsigned char c) { return isdigit(c); });
}

}  // namespace

int Build(const std::string& outPath, Form form, const std::vector<Source>& sources) {
    std::map<uint32_t, std::pair<std::vector<uint8_t>, std::string>> image;  // data, its file
    uint32_t next = 0;  // the page an unnumbered source starts at
    for (const Source& source : sources) {
        std::string file = source.text;
        uint32_t first = next;
        bool numbered = !source.flat && IsNumberedPage(source.text);
        if (numbered) {
            size_t equals = source.text.find('=');
            std::string digits = source.text.substr(0, equals);
            file = source.text.substr(equals + 1);
            if (file.empty()) return Usage(source.text + ": no FILE after the '='");
            uint64_t page = 0;
            for (char digit : digits)
                page = std::min<uint64_t>(page * 10 + (digit - '0'), 1u << 30);
            if (page >= PageLimit(form)) {
                return Usage("page " + digits + " is out of range: " + FormName(form) + " holds " +
                             Pages(0, PageLimit(form) - 1));
            }
            first = static_cast<uint32_t>(page);
        }
        std::vector<Page> pages;
        int status = ReadPages(file, first, form, !numbered && !source.flat, &pages);
        if (status != 0) return status;
        for (Page& page : pages) {
            auto placed = image.emplace(page.first, std::make_pair(std::move(page.second), file));
            if (!placed.second) {
                return Usage("page " + Number(page.first) + " is given twice: by " +
                             placed.first->second.second + " and by " + file);
            }
        }
        if (!numbered) next = pages.back().first + 1;
    }
    if (image.count(0) == 0) {
        return Usage("no page 0: the machine starts from page 0 (give --from FILE or 0=FILE)");
    }
    std::vector<Page> pages;
    for (auto& [number, page] : image) pages.emplace_back(number, std::move(page.first));
    return WriteImage(outPath, form, pages);
}

}  // namespace cprtool
