// Programs run for the tests, as a user runs them, with what they print
// captured.
//
// Standard C++ and POSIX only: the benchmarks link it without GoogleTest.
#ifndef DUOSLOT_TESTS_SUPPORT_RUN_H
#define DUOSLOT_TESTS_SUPPORT_RUN_H

#include <string>
#include <vector>

namespace support {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;  // standard output, unless it went to a file
    std::string err;  // standard error
};

// Runs program (a path, or a name looked up in PATH) with args, started
// directly so that no shell reads them: paths with quotes, spaces or $
// reach the program as they are. Standard input reads /dev/null. Standard
// output and error are captured; standard output goes to outputPath
// instead (created, or emptied) when that is not empty. Throws
// std::runtime_error when the program cannot be started.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& outputPath = "");

}  // namespace support

#endif
