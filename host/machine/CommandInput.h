// Where the debugger's commands come from: a terminal on standard input
// gets a prompt with line editing and history (libedit, BSD-licensed, so
// that duoslot-host stays under the GPL-2.0 that z80ex gives it; GNU
// readline is GPL-3.0); anything else (a pipe, a file) is read line by line
// without a prompt, so that a script can drive a session.
//
// Either way a wait for input also ends when a stop signal or a Ctrl-C
// arrives (Stop.h's wake descriptor), whichever thread the signal reached.
#ifndef DUOSLOT_HOST_MACHINE_COMMANDINPUT_H
#define DUOSLOT_HOST_MACHINE_COMMANDINPUT_H

#include <cstdio>
#include <string>

struct editline;
struct history;

namespace machine {

class CommandInput {
public:
    // prompt and echo go to out (the debugger's stream).
    explicit CommandInput(FILE* out);
    ~CommandInput();
    CommandInput(const CommandInput&) = delete;
    CommandInput& operator=(const CommandInput&) = delete;

    enum Result {
        kLine,         // *line holds a line, without its line feed
        kEnd,          // the input has ended
        kInterrupted,  // Ctrl-C: the line being typed is dropped
        kStopped,      // a stop signal arrived
    };
    Result Read(std::string* line);

    bool Interactive() const { return editor_ != nullptr; }

private:
    // Waits until standard input can be read (true) or the wake descriptor
    // fires (false, with why_ set).
    bool Wait();
    Result ReadPlain(std::string* line);
    static int ReadCharacter(editline* editor, wchar_t* c);

    FILE* out_;
    editline* editor_ = nullptr;
    history* history_ = nullptr;
    Result why_ = kEnd;   // what ended the last wait or character read
    std::string buffer_;  // input read but not yet taken (no terminal)
    bool ended_ = false;
};

}  // namespace machine

#endif
