// Files for the tests and the benchmarks: a temporary folder of one test's
// own, and whole files read back.
//
// Standard C++ and POSIX only: the benchmarks link it without GoogleTest.
#ifndef DUOSLOT_TESTS_SUPPORT_FILES_H
#define DUOSLOT_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// A new folder under the system's temporary folder, named prefix and six
// random characters, removed with everything in it when the object goes.
// Throws std::runtime_error when it cannot be made, so that no test works
// on a path that is not its own.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "duoslot-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file at path (which may be a pipe: it reads to the end). Throws
// std::runtime_error when it cannot be opened or read, so that a missing
// file never reads as an empty one.
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// What descriptor fd gives from where it stands to the end; throws
// std::runtime_error naming what (a path, a stream) when a read fails.
std::string ReadToEnd(int fd, const std::string& what);

}  // namespace support

#endif
