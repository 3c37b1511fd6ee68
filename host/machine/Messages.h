// What duoslot-host says on standard error (the summary and the errors),
// and the texts it quotes there as a terminal and a shell should take them.
#ifndef DUOSLOT_HOST_MACHINE_MESSAGES_H
#define DUOSLOT_HOST_MACHINE_MESSAGES_H

#include <string>

namespace machine {

// printf to standard error; once a write to it has failed (a reader that
// went away) nothing more is tried.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text as the alert shows it, for a terminal: line feeds stay (the next
// line indented), and no control byte reaches the terminal raw (an escape
// could reset it).
std::string AsShown(const std::string& text);

// path as a shell would take it back: quoted when it holds anything but
// the usual characters of a file name.
std::string ShellWord(const std::string& path);

}  // namespace machine

#endif
