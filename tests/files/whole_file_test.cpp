// The bounded whole-file reader: what it refuses before reading, the bound
// both as the file states its size and as its reads find it, and a failing
// read told from the end of the file.
#include "files/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/Files.h"

namespace {

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ReadWholeFile, ReadsARegularFileUpToItsBoundAndRefusesTheRest) {
    support::TempFolder folder("wholefile");
    Put(folder.File("ten"), "0123456789");
    Put(folder.File("empty"), "");
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        size_t limit;
        int error;  // 0: read whole
        std::string contents;
    };
    const Case cases[] = {
        {folder.File("ten"), 10, 0, "0123456789"},
        {folder.File("ten"), 9, EFBIG, ""},
        {folder.File("empty"), 0, 0, ""},
        {folder.File("missing"), 10, ENOENT, ""},
        {folder.Path(), 10, EISDIR, ""},
        // Neither waits for a writer nor reads for ever.
        {folder.File("fifo"), 10, EINVAL, ""},
        {"/dev/zero", 1 << 20, EINVAL, ""},
        // Its size says 0: only the reads find that it holds more.
        {"/proc/self/maps", 10, EFBIG, ""},
        // A read that fails (the process's memory at address 0) is no end
        // of the file, though the size said there was nothing to read.
        {"/proc/self/mem", 10, EIO, ""},
    };
    for (const Case& c : cases) {
        std::string contents = "stale";
        errno = 0;
        bool read = files::ReadWholeFile(c.path.c_str(), c.limit, &contents);
        EXPECT_EQ(read, c.error == 0) << c.path;
        if (c.error == 0) {
            EXPECT_EQ(contents, c.contents) << c.path;
        } else {
            EXPECT_EQ(errno, c.error) << c.path << ": " << strerror(errno);
        }
    }
    std::string status;
    ASSERT_TRUE(files::ReadWholeFile("/proc/self/status", 1 << 20, &status));
    EXPECT_NE(status.find("Pid:"), std::string::npos) << "a size of 0 cut the text short";
}

}  // namespace
