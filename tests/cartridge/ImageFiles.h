// Helpers for the cartridge tests: the RIFF writer of the tests' own (so the
// fixtures never depend on SaveCPR), temporary folders, files, captured
// standard output and the real files of other tools.
#ifndef DUOSLOT_TESTS_CARTRIDGE_IMAGE_FILES_H
#define DUOSLOT_TESTS_CARTRIDGE_IMAGE_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cartridge/CPR.h"
#include "tests/support/Files.h"
#include "tests/support/Riff.h"

namespace cprtest {

using riff::Append;
using riff::Bytes;
using riff::Cb;
using riff::Chunk;
using riff::Cx;
using riff::Nbbk;
using riff::Riff;
using riff::WriteFile;

constexpr size_t kPage = riff::kPageSize;

// 16 KB that tell pages apart: tag in the first two bytes, then a pattern
// that depends on the tag.
Bytes PageData(uint32_t tag, size_t size = kPage);
// The tag PageData wrote at the start of a page.
uint32_t TagOf(const uint8_t* page);

using support::ReadBytes;
using TempDir = support::TempFolder;
std::vector<std::string> FolderEntries(const std::string& path);

// Captures what the process writes to standard output (file descriptor 1)
// between construction and Stop().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string Stop();

private:
    int saved_ = -1;
    std::string file_;
};

std::vector<std::string> Lines(const std::string& text);
size_t CountLinesStartingWith(const std::string& text, const std::string& prefix);

// Unpacks NAME.gz of the folder of other tools' files (DUOSLOT_FIXTURES)
// into folder; empty when the file is absent or does not unpack.
std::string UnpackFixture(const std::string& name, const std::string& folder);

// In a test body: where present is false, ends the test, as a failure when
// the build requires the files of other tools (DUOSLOT_REQUIRE_FIXTURES, on
// under CI), else as a skip.
#define SKIP_OR_FAIL_WITHOUT_FIXTURES(present, what)                                           \
    do {                                                                                       \
        if (!(present)) {                                                                      \
            if (DUOSLOT_REQUIRE_FIXTURES)                                                      \
                FAIL() << what << " not found in " DUOSLOT_FIXTURES                            \
                       << ", which this build requires: set DUOSLOT_FIXTURES to their folder"; \
            GTEST_SKIP() << what << " not found in " DUOSLOT_FIXTURES;                         \
        }                                                                                      \
    } while (0)

using ImagePtr = std::unique_ptr<CartridgeImageData, decltype(&FreeCPR)>;

struct Loaded {
    ImagePtr image{nullptr, &FreeCPR};
    std::string output;  // the loader's trace lines
};

// LoadCPR with its standard output captured.
Loaded LoadPath(const std::string& path);
// Writes bytes to folder/name, then loads that file.
Loaded LoadBytes(const TempDir& folder, const Bytes& bytes, const std::string& name = "image");

}  // namespace cprtest

#endif
