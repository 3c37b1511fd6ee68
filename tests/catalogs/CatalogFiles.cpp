/*
 * Runs catalogtool for the catalogue tests and moves their files between disk and memory as bytes.
 * Compile writes a source text through WriteText and WriteFile, hands it to RunTool and gives back
 * the path of the result; HexListing and FirstDifference serve to hold such a result against bytes
 * set down by hand. A helper that cannot do its work prints the reason and aborts the whole test
 * program, while RunTool hands the tool's status to its caller.
 */
#include "tests/catalogs/CatalogFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cattest {

ToolRun RunTool(const std::vector<std::string>& args) {
    return support::RunProgram(CATALOGTOOL_PATH, args);
}

std::string Compile(const std::string& folder, const std::string& language,
                    const std::string& source) {
    std::filesystem::create_directories(folder);
    std::string sourcePath = folder + "/" + language + ".txt";
    std::string catalogPath = folder + "/" + language + ".catalog";
    WriteText(sourcePath, source);
    ToolRun run = RunTool({"compile", sourcePath, catalogPath});
    // Removed before the status is looked at, so the source is gone whether the tool took it or
    // not.
    std::filesystem::remove(sourcePath);
    if (run.status != 0) {
        fprintf(stderr, "catalogtool refused the test's source:\n%s", run.err.c_str());
        abort();
    }
    return catalogPath;
}

Bytes HexListing(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        abort();
    }
    Bytes bytes;
    std::string line;
    while (std::getline(in, line)) {
        // Without a # find gives npos, and substr then keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) {
            if (word.size() != 2 || !isxdigit(uint8_t(word[0])) || !isxdigit(uint8_t(word[1]))) {
                fprintf(stderr, "%s: \"%s\" is no hex pair\n", path.c_str(), word.c_str());
                abort();
            }
            bytes.push_back(uint8_t(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        abort();
    }
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
    // Stops at the first unequal byte or at the end of the shorter list: {1, 2} against {1, 2, 3}
    // stops at offset 2, where at() gives "the end" for the first and 0x03 for the second.
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    if (i == actual.size() && i == expected.size()) return "";
    auto at = [i](const Bytes& bytes) {
        if (i >= bytes.size()) return std::string("the end");
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", bytes[i]);
        return std::string(hex);
    };
    return std::to_string(actual.size()) + " bytes, " + std::to_string(expected.size()) +
           " expected; first difference at offset " + std::to_string(i) + ": " + at(actual) +
           ", expected " + at(expected);
}

}  // namespace cattest
