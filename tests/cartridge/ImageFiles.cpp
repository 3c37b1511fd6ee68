/*
 * Builds recognisable page contents, captures what the loader prints, and loads images from a path
 * or from bytes in memory. LoadBytes writes its bytes to a folder and hands over to LoadPath,
 * which wraps LoadCPR in a StdoutCapture and returns the image together with the printed text. The
 * capture works on file descriptor 1, so it takes in whatever the process writes there until Stop
 * puts the saved descriptor back.
 */
#include "ImageFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/Run.h"

namespace cprtest {

Bytes PageData(uint32_t tag, size_t size) {
    Bytes data(size);
    // The sum is cut to its low byte, so tags 256 apart share the pattern and differ only in the
    // tag bytes. With tag 1, byte 2 is 14 + 13 + 1 = 28.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>((i * 7 + tag * 13 + 1) ^ (i >> 8));
    if (size >= 2) {
        data[0] = static_cast<uint8_t>(tag >> 8);
        data[1] = static_cast<uint8_t>(tag);
    }
    return data;
}

uint32_t TagOf(const uint8_t* page) {
    return uint32_t{page[0]} << 8 | page[1];
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

StdoutCapture::StdoutCapture() {
    char name[] = "/tmp/cprtest-stdout.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    file_ = name;
    // Text still buffered belongs to the old output; unflushed, it would land in the capture file.
    fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    // Stop leaves saved_ at -1, so an explicit Stop is not repeated here.
    if (saved_ >= 0) Stop();
}

std::string StdoutCapture::Stop() {
    // Must come before dup2, while descriptor 1 still leads to the file, or the tail of the text
    // is lost.
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    std::string text = support::ReadText(file_);
    unlink(file_.c_str());
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t CountLinesStartingWith(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    // Searching back from position 0 can match only at the start of the line.
    for (const std::string& line : Lines(text)) count += line.rfind(prefix, 0) == 0;
    return count;
}

std::string UnpackFixture(const std::string& name, const std::string& folder) {
    std::string source = std::string(DUOSLOT_FIXTURES) + "/" + name + ".gz";
    if (access(source.c_str(), R_OK) != 0) return "";
    std::string target = folder + "/" + name;
    // The helper runs gzip directly, so no folder name reaches a shell.
    try {
        if (support::RunProgram("gzip", {"-dc", source}, target).status != 0) return "";
    } catch (const std::runtime_error&) {
        return "";  // no gzip to run
    }
    return target;
}

Loaded LoadPath(const std::string& path) {
    Loaded loaded;
    StdoutCapture capture;
    loaded.image.reset(LoadCPR(path.c_str()));
    loaded.output = capture.Stop();
    return loaded;
}

Loaded LoadBytes(const TempDir& folder, const Bytes& bytes, const std::string& name) {
    WriteFile(folder.File(name), bytes);
    return LoadPath(folder.File(name));
}

}  // namespace cprtest
