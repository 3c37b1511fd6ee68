// Reading a file whole, for the small files a program takes in at once
// (settings, a translation's source, a catalogue): what stands at the name
// must be a regular file, checked on the opened descriptor before anything
// is read (the open never waits, so a FIFO can't block it), and no larger
// than a bound the caller states, so that a file that never ends or a huge
// one can't fill the memory. A read that fails is a failure, never the end
// of the file.
//
// Standard C++ and POSIX only; nothing of the project.
#ifndef DUOSLOT_FILES_WHOLE_FILE_H
#define DUOSLOT_FILES_WHOLE_FILE_H

#include <cstddef>
#include <string>

namespace files {

// Replaces *contents with the whole file at path, at most limit bytes. False
// with errno set: EISDIR for a folder, EINVAL for anything else that is no
// regular file (a FIFO, a device, a socket), EFBIG for a file of more than
// limit bytes, ENOMEM when there is no memory for it, or what the open or a
// read gave. *contents is unspecified after a failure.
bool ReadWholeFile(const char* path, size_t limit, std::string* contents);

// What a failure of ReadWholeFile with errno error means, in words that can
// follow "cannot read FILE: ".
std::string WholeFileError(int error, size_t limit);

}  // namespace files

#endif
