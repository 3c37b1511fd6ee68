// How the host opens a file it writes while it runs (the WAV) and how that
// file is put in place at the end. This is the one seam for it: the body of
// these three calls is meant to become files/'s safe-write helper
// (files::SafeWrite: Begin with direct targets allowed, Commit, Abort), and
// nothing else in the host opens or renames the audio file.
//
// What it does until then:
// - a regular file, or a name where nothing stands yet: a new temporary
//   ".NAME.XXXXXX" beside it, created exclusively (O_EXCL through mkstemp),
//   synced and renamed over NAME by Commit; Abort removes it and NAME is as
//   it was. A symbolic link to a regular file is followed, so the file it
//   names is replaced, not the link; a file its user may not write is
//   refused.
// - anything else (a pipe, a terminal, /dev/stdout or /dev/null when they
//   are no regular file): opened and written as it is.
#ifndef DUOSLOT_HOST_MACHINE_OUTPUTFILE_H
#define DUOSLOT_HOST_MACHINE_OUTPUTFILE_H

#include <string>

namespace machine {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // begun and neither committed nor aborted: aborted
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor to write through (it stays this object's), or -1 with
    // *error naming the file and the reason.
    int Begin(const std::string& target, std::string* error);
    // Syncs and puts the data in place; the descriptor is closed either way.
    // False with *error set when a step failed: the target is then as it was.
    bool Commit(std::string* error);
    // Closes the descriptor and removes the temporary.
    void Abort();

    // Written as it is: no temporary, nothing renamed.
    bool Direct() const { return temp_.empty(); }

private:
    int fd_ = -1;
    std::string target_;
    std::string temp_;  // empty on the direct route
};

}  // namespace machine

#endif
