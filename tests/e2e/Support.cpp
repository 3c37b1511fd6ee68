#include "tests/e2e/Support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/Riff.h"

extern char** environ;

namespace e2e {

TempFolder::TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/duoslot-e2e-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

HostRun RunHost(const TempFolder& folder, const std::vector<std::string>& args,
                int timeoutSeconds) {
    std::string outPath = folder.File("stdout.txt");
    std::string errPath = folder.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    // English texts, whatever the machine's language, and no catalogue
    // from the machine's data folders.
    std::vector<std::string> env = {
        "XDG_DATA_HOME=" + folder.File("data"), "XDG_DATA_DIRS=" + folder.File("data-dirs"),
        "XDG_CONFIG_HOME=" + folder.File("config"), "HOME=" + folder.Path(), "LANGUAGE=en"};
    const char* replaced[] = {"XDG_DATA_HOME=", "XDG_DATA_DIRS=", "XDG_CONFIG_HOME=", "HOME=",
                              "LANGUAGE=",      "LC_ALL=",        "LC_MESSAGES=",     "LANG="};
    for (char** e = environ; *e != nullptr; ++e) {
        bool keep = true;
        for (const char* name : replaced) keep = keep && std::strncmp(*e, name, strlen(name)) != 0;
        if (keep) env.push_back(*e);
    }
    std::vector<std::string> argv = {DUOSLOT_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvList, envList;
    for (auto& a : argv) argvList.push_back(a.data());
    argvList.push_back(nullptr);
    for (auto& e : env) envList.push_back(e.data());
    envList.push_back(nullptr);

    HostRun run;
    pid_t pid;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvList.data(), envList.data()) ==
        0) {
        int wstatus = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

Page Program(const std::string& name) {
    std::vector<uint8_t> bytes = ReadBytes(std::string(DUOSLOT_E2E_PROGRAMS) + "/" + name + ".bin");
    if (bytes.size() != kPageSize) throw std::runtime_error(name + ".bin is not one page");
    return bytes;
}

Page SignedPage(uint8_t number) {
    Page page(kPageSize, 0);
    page[0x1000] = number;
    return page;
}

void WritePlain(const std::string& path, const std::vector<Page>& pages) {
    riff::WriteFile(path, riff::PlainImage(pages));
}

void WriteExtended(const std::string& path, const std::vector<Page>& pages) {
    riff::WriteFile(path, riff::ExtendedImage(pages));
}

std::map<uint32_t, Page> ReadExtended(const std::string& path) {
    std::map<uint32_t, Page> pages;
    std::vector<uint8_t> f = ReadBytes(path);
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
        std::memcmp(f.data() + 8, "CXME", 4) != 0)
        return pages;
    size_t at = 12;
    while (f.size() - at >= 8) {
        uint32_t size = f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16 | uint32_t(f[at + 7]) << 24;
        if (size > f.size() - at - 8) break;
        if (f[at] == 'C' && f[at + 1] == 'X')
            pages[uint32_t(f[at + 2] << 8 | f[at + 3])] =
                Page(f.begin() + long(at + 8), f.begin() + long(at + 8 + size));
        at += 8 + size;
    }
    return pages;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

machine::WavData ReadAudio(const std::string& path) {
    machine::WavData wav;
    std::string error;
    if (!machine::ReadWav(path, &wav, &error)) throw std::runtime_error(error);
    return wav;
}

double MeasuredFrequency(const machine::WavData& wav, double from, double to) {
    size_t first = size_t(from * wav.rate), last = size_t(to * wav.rate);
    size_t frames = wav.samples.size() / wav.channels;
    last = std::min(last, frames);
    if (first + 2 >= last) return 0;
    auto left = [&](size_t i) { return int(wav.samples[i * wav.channels]); };
    int low = left(first), high = left(first);
    for (size_t i = first; i < last; ++i) {
        low = std::min(low, left(i));
        high = std::max(high, left(i));
    }
    double middle = (low + high) / 2.0;
    std::vector<size_t> rising;
    for (size_t i = first + 1; i < last; ++i)
        if (left(i - 1) < middle && left(i) >= middle) rising.push_back(i);
    if (rising.size() < 2) return 0;
    return double(rising.size() - 1) * wav.rate / double(rising.back() - rising.front());
}

}  // namespace e2e
