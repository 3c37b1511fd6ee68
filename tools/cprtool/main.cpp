// cprtool: shows what is in a cartridge image and why it won't load, makes
// images from flat binaries and page files, writes an image's pages out,
// compares two images page by page, and converts between the plain (.cpr)
// and extended (.xpr) forms. Each command has a file of its own; this one
// reads the command line. The cartridge library does the loading and walks
// the chunks: the commands only put what it found into words.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cprtool/Common.h"

#ifndef DUOSLOT_VERSION
#define DUOSLOT_VERSION "unknown"
#endif

namespace cprtool {

namespace {

const char kSynopsis[] =
    "usage: cprtool info FILE\n"
    "       cprtool build OUT.cpr|OUT.xpr [--from FILE] [PAGE=FILE]... [PAGEFILE]...\n"
    "       cprtool extract IN DIR\n"
    "       cprtool diff [--bytes] A B\n"
    "       cprtool convert IN OUT.cpr|OUT.xpr\n"
    "       cprtool help | --help | -h | --version\n";

const char kDetails[] =
    "\n"
    "info     the file's chunks with their offsets and sizes, warnings where the\n"
    "         loader fills, cuts or replaces a page, and what each page number\n"
    "         reads as; for a file the loader refuses, the reason\n"
    "build    an image of 16 KB pages: --from FILE and each PAGEFILE (at most\n"
    "         16 KB) fill the next pages from page 0 on, PAGE=FILE fills page PAGE\n"
    "         (and the pages after it when FILE is longer); the last page of a\n"
    "         file is padded with zeros; pages not given are left out of the image\n"
    "extract  writes each page the file holds to DIR/page-NN.bin\n"
    "diff     lists the page numbers whose contents differ, as the cartridge\n"
    "         shows them, with the differing bytes and their values in A and B: a\n"
    "         few rows of each page, or all of them with --bytes\n"
    "convert  plain to extended or back\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, loaded or written, 2 bad\n"
    "arguments; for diff: 0 no page differs, 1 some differ, 2 trouble.\n";

}  // namespace

int Usage(const std::string& problem) {
    if (!problem.empty()) fprintf(stderr, "cprtool: %s\n", problem.c_str());
    fputs(kSynopsis, stderr);
    if (!problem.empty()) fputs("(cprtool --help tells more)\n", stderr);
    return 2;
}

int Help() {
    fputs(kSynopsis, stdout);
    fputs(kDetails, stdout);
    return 0;
}

namespace {

// A command's arguments in their order: operands, and for build the files
// of --from. Options may stand anywhere before "--".
struct Arguments {
    std::vector<Source> items;
    bool bytes = false;  // diff's --bytes
    int status = -1;     // an exit status when the scan already decided one
};

enum OptionCode { kOperand = 1, kHelp = 'h', kFrom = 256, kBytes };

// argv[0] is the command. Every command takes --help (-h); build takes
// --from FILE, diff --bytes.
Arguments Scan(int argc, char** argv, bool takesFrom, bool takesBytes) {
    std::vector<option> options = {{"help", no_argument, nullptr, kHelp}};
    if (takesFrom) options.push_back({"from", required_argument, nullptr, kFrom});
    if (takesBytes) options.push_back({"bytes", no_argument, nullptr, kBytes});
    options.push_back({nullptr, 0, nullptr, 0});
    Arguments scanned;
    opterr = 0;
    optind = 1;
    // The leading '-' hands operands back in their place among the options
    // (build's sources keep their order); the ':' makes a missing value ':'
    // rather than '?', so that it can be named.
    for (;;) {
        int at = optind;  // the argument being read, named when it is wrong
        int c = getopt_long(argc, argv, "-:h", options.data(), nullptr);
        if (c == -1) break;
        switch (c) {
            case kOperand:
                scanned.items.push_back({false, optarg});
                break;
            case kFrom:
                if (*optarg == '\0') {
                    scanned.status = Usage("--from needs a FILE");
                    return scanned;
                }
                scanned.items.push_back({true, optarg});
                break;
            case kBytes:
                scanned.bytes = true;
                break;
            case kHelp:
                scanned.status = Help();
                return scanned;
            case ':':  // only --from takes a value
                scanned.status = Usage("--from needs a FILE");
                return scanned;
            default:
                scanned.status = Usage("unknown option " + std::string(argv[at]));
                return scanned;
        }
    }
    for (; optind < argc; ++optind) scanned.items.push_back({false, argv[optind]});
    return scanned;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") return Help();
    if (command == "--version") {
        printf("cprtool %s\n", DUOSLOT_VERSION);
        return 0;
    }
    bool build = command == "build";
    Arguments scanned = Scan(argc - 1, argv + 1, build, command == "diff");
    if (scanned.status >= 0) return scanned.status;
    std::vector<std::string> operands;
    for (const Source& item : scanned.items) {
        if (!item.flat) operands.push_back(item.text);
    }
    if (command == "info") {
        if (operands.size() != 1) return Usage("info takes one FILE");
        return Info(operands[0]);
    }
    if (build) {
        auto out = std::find_if(scanned.items.begin(), scanned.items.end(),
                                [](const Source& item) { return !item.flat; });
        if (out == scanned.items.end() || scanned.items.size() < 2) {
            return Usage(
                "build takes OUT and at least one page: --from FILE, PAGE=FILE or PAGEFILE");
        }
        Form form = FormOfName(out->text);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        std::vector<Source> sources;
        for (auto item = scanned.items.begin(); item != scanned.items.end(); ++item) {
            if (item != out) sources.push_back(*item);
        }
        return Build(out->text, form, sources);
    }
    if (command == "extract") {
        if (operands.size() != 2) return Usage("extract takes IN and DIR");
        return Extract(operands[0], operands[1]);
    }
    if (command == "diff") {
        if (operands.size() != 2) return Usage("diff takes A and B");
        return Diff(operands[0], operands[1], scanned.bytes);
    }
    if (command == "convert") {
        if (operands.size() != 2) return Usage("convert takes IN and OUT");
        Form form = FormOfName(operands[1]);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        return Convert(operands[0], operands[1], form);
    }
    return Usage("unknown command: " + command);
}

}  // namespace

}  // namespace cprtool

int main(int argc, char** argv) {
    int status = cprtool::Run(argc, argv);
    // Output cut short (a full disk, a closed pipe) is a failure, not success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "cprtool: cannot write the standard output: %s\n", strerror(errno));
        // diff's own statuses say differ (1) or trouble (2), as diff(1)'s do.
        if (argc > 1 && strcmp(argv[1], "diff") == 0) return 2;
        return status == 0 ? 1 : status;
    }
    return status;
}
