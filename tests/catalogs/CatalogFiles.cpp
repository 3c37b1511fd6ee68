#include "tests/catalogs/CatalogFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace cattest {

namespace {

std::string TextOf(const std::string& path) {
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "catalogtool-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    std::string folder = pattern, outPath = folder + "/out", errPath = folder + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<std::string> argv = {CATALOGTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> list;
    for (std::string& arg : argv) list.push_back(arg.data());
    list.push_back(nullptr);

    ToolRun run;
    pid_t pid;
    if (posix_spawn(&pid, list[0], &actions, nullptr, list.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = TextOf(outPath);
    run.err = TextOf(errPath);
    std::filesystem::remove_all(folder);
    return run;
}

std::string Compile(const std::string& folder, const std::string& language,
                    const std::string& source) {
    std::filesystem::create_directories(folder);
    std::string sourcePath = folder + "/" + language + ".txt";
    std::string catalogPath = folder + "/" + language + ".catalog";
    WriteText(sourcePath, source);
    ToolRun run = RunTool({"compile", sourcePath, catalogPath});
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

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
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
