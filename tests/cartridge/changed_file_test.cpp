// A file that changes between the loader's two passes. The loader rewinds
// exactly once, between the checking and the loading pass; this program
// puts its own rewind in front of the C library's, so a test can rewrite the
// file at that moment. It runs on its own so nothing else sees the wrapper.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ImageFiles.h"
#include "cartridge/Chunks.h"

using namespace cprtest;

namespace {

std::string gRewritePath;
Bytes gRewriteWith;
int gRewinds = 0;

}  // namespace

extern "C" void rewind(FILE* stream) {
    using Rewind = void (*)(FILE*);
    static Rewind real = reinterpret_cast<Rewind>(dlsym(RTLD_NEXT, "rewind"));
    ++gRewinds;
    if (!gRewritePath.empty()) {
        FILE* out = fopen(gRewritePath.c_str(), "wb");
        if (out) {
            fwrite(gRewriteWith.data(), 1, gRewriteWith.size(), out);
            fclose(out);
        }
        gRewritePath.clear();
    }
    real(stream);
}

namespace {

// Through LoadCPR, or through LoadWithReportCPR when report is given.
Loaded LoadChanging(const TempDir& dir, const Bytes& checked, const Bytes& loaded,
                    LoadReportCPR* report = nullptr) {
    std::string path = dir.File("changing.xpr");
    WriteFile(path, checked);
    gRewritePath = path;
    gRewriteWith = loaded;
    gRewinds = 0;
    Loaded result;
    if (report) {
        result.image.reset(LoadWithReportCPR(path.c_str(), report));
    } else {
        result = LoadPath(path);
    }
    EXPECT_EQ(gRewinds, 1) << "the loader no longer rewinds between its passes";
    return result;
}

TEST(ChangedFile, TheWrapperSeesTheRewind) {
    TempDir dir;
    Bytes same = Riff("CXME", {Cx(0, PageData(0))});
    Loaded loaded = LoadChanging(dir, same, Riff("CXME", {Cx(0, PageData(7))}));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(TagOf(loaded.image->pages[0]), 7u) << "the loading pass did not read the new file";
}

TEST(ChangedFile, MorePageChunksOrHigherPagesThanCheckedFailTheLoad) {
    struct Case {
        const char* name;
        Bytes checked;
        Bytes loaded;
    };
    Bytes page = PageData(1);
    // The same RIFF size, so only the chunks differ.
    Bytes twoChunks = Riff("CXME", {Cx(0, page), Cx(1, page)});
    Bytes threeChunks = Riff("CXME", {Cx(0, page), Cx(1, page), Cx(2, page)});
    std::vector<Case> cases = {
        {"more_chunks", Riff("CXME", {Cx(0, page), Cx(1, PageData(1, kPage + 8 + kPage))}),
         threeChunks},
        // Within the numbers the checking pass met, so only the chunk count
        // tells that the file grew.
        {"one_chunk_more_of_a_page_met_before",
         Riff("CXME", {Cx(0, page), Cx(1, PageData(1, kPage + 8 + kPage))}),
         Riff("CXME", {Cx(0, page), Cx(1, page), Cx(1, page)})},
        {"a_page_the_checking_pass_did_not_meet", Riff("CXME", {Cx(0, page), Cx(2, page)}),
         Riff("CXME", {Cx(0, page), Cx(1, page)})},
        {"higher_page_in_the_same_bank", twoChunks, Riff("CXME", {Cx(0, page), Cx(5, page)})},
        {"page_past_the_bank_table", twoChunks, Riff("CXME", {Cx(0, page), Cx(4000, page)})},
        {"more_chunks_plain", Riff("AMS!", {Cb(0, page), Cb(1, PageData(1, kPage + 8 + kPage))}),
         Riff("AMS!", {Cb(0, page), Cb(1, page), Cb(2, page)})},
        {"form_changed", Riff("AMS!", {Cb(0, page), Cb(1, page)}), twoChunks},
        {"riff_size_changed", twoChunks, Riff("CXME", {Cx(0, page)})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Loaded loaded = LoadChanging(dir, c.checked, c.loaded);
        EXPECT_FALSE(loaded.image) << c.name;
        EXPECT_NE(loaded.output.find("16K pages allocated"), std::string::npos)
            << c.name << ": the checking pass refused it already";
        LoadReportCPR report;
        EXPECT_FALSE(LoadChanging(dir, c.checked, c.loaded, &report).image) << c.name;
        EXPECT_EQ(int(report.refusal), int(RefusalCPR::kChanged)) << c.name;
    }
}

}  // namespace
