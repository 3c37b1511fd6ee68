// The host's output files: every path is checked here before a run starts,
// and the streams (console text, trace lines, the bus log) are opened here
// for it. Files written whole (the RAM dump, the settings, the demo copy,
// the WAV) go through files/'s safe-write helper.
#ifndef DUOSLOT_HOST_MACHINE_OUTPUTS_H
#define DUOSLOT_HOST_MACHINE_OUTPUTS_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace machine {

// Whether path can be written, found without touching it: an existing file
// the user may write (a regular one, or one written as it stands, such as a
// pipe or /dev/null), or a new name in a folder that exists and may be
// written. With makeFolders the folders missing on the way will be made, so
// the nearest one that exists must be writable. False with *error saying
// why, beginning with path as given.
// With regularOnly an existing file must be a regular one (the settings,
// which are replaced whole, can't be a pipe).
bool CheckOutputPath(const std::string& path, bool makeFolders, bool regularOnly,
                     std::string* error);

// Opens path to write a stream into as it comes (console text, trace lines,
// the bus log). Null with *error beginning with path as given.
FILE* OpenOutputStream(const std::string& path, std::string* error);

// Writes a whole file through the safe-write helper; direct: a path that
// names no regular file (a pipe, /dev/stdout) is written as it is. False
// with *error beginning with path.
bool WriteFile(const std::string& path, const void* data, size_t size, bool direct,
               std::string* error);

// "-", or a name of the process's own standard output: the WAV then goes
// to the descriptor the program was given, which the module's trace lines
// take over once the run starts.
bool NamesStandardOutput(const std::string& path);

// An output opened before the run must not take over a closed standard
// descriptor: the summary would go into the WAV file. A closed one is made
// /dev/null, so that writing to it is writing nowhere.
void KeepStandardDescriptors();

}  // namespace machine

#endif
