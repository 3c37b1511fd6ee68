/*
 * Makes and removes a test's temporary folder, and reads whole files through POSIX descriptors.
 * Byte reads go through the text read, which opens the file and hands its descriptor to the shared
 * read loop; that loop never closes what it is given, so the opener does.
 */
#include "tests/support/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace support {

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp writes the final name over the six X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder " + pattern + ": " + strerror(errno));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal is dropped instead of thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadToEnd(int fd, const std::string& what) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + what + ": " + strerror(errno));
        if (n == 0) return text;
        text.append(buffer, size_t(n));
    }
}

std::string ReadText(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + strerror(errno));
    try {
        std::string text = ReadToEnd(fd, path);
        close(fd);
        return text;
    } catch (...) {
        close(fd);
        throw;
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace support
