#include "host/machine/CommandInput.h"

#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cwchar>

#include "host/machine/Stop.h"

namespace machine {

namespace {

const char kPrompt[] = "(duoslot) ";

char* Prompt(EditLine*) {
    return const_cast<char*>(kPrompt);
}

void DropLineEnd(std::string* line) {
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
}

}  // namespace

CommandInput::CommandInput(FILE* out) : out_(out) {
    // The line editor draws on the terminal it prompts on; a prompt into a
    // file or a pipe would only garble it.
    if (!isatty(STDIN_FILENO) || !isatty(fileno(out_))) return;
    // Characters typed beyond ASCII (a file name) are read in the
    // terminal's own encoding.
    std::setlocale(LC_CTYPE, "");
    editor_ = el_init("duoslot-host", stdin, out_, out_);
    if (editor_ == nullptr) return;
    history_ = history_init();
    HistEvent event;
    if (history_ != nullptr) {
        history(history_, &event, H_SETSIZE, 1000);
        history(history_, &event, H_SETUNIQUE, 1);
        el_set(editor_, EL_HIST, history, history_);
    }
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_GETCFN, &CommandInput::ReadCharacter);
    el_set(editor_, EL_PROMPT, Prompt);
    el_set(editor_, EL_EDITOR, "emacs");
    el_source(editor_, nullptr);  // the user's ~/.editrc, as every libedit program reads it
}

CommandInput::~CommandInput() {
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
}

bool CommandInput::Wait() {
    for (;;) {
        struct pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
        int n = poll(wait, wait[1].fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) return true;  // the read will say what is wrong
        if (n > 0 && wait[1].revents != 0) {
            DrainWake();
            if (StopSignal() != 0) {
                why_ = kStopped;
                return false;
            }
            if (TakeBreak()) {
                why_ = kInterrupted;
                return false;
            }
        }
        if (n > 0 && wait[0].revents != 0) return true;
    }
}

// The line editor's way to read a character, made to give up when a
// signal arrives: 1 a character, 0 the end of the input, -1 neither.
int CommandInput::ReadCharacter(EditLine* editor, wchar_t* c) {
    CommandInput* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    std::mbstate_t state = {};
    for (;;) {
        if (!self->Wait()) return -1;
        char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 0) {
            self->why_ = kEnd;
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            self->why_ = kEnd;
            return -1;
        }
        size_t r = std::mbrtowc(c, &byte, 1, &state);
        if (r == size_t(-2)) continue;  // more bytes of the character to come
        if (r == size_t(-1)) *c = wchar_t(static_cast<unsigned char>(byte));
        return 1;
    }
}

CommandInput::Result CommandInput::Read(std::string* line) {
    if (editor_ == nullptr) return ReadPlain(line);
    why_ = kEnd;
    int count = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr || count <= 0) {
        // The cursor still stands on the dropped line.
        if (why_ == kInterrupted) std::fputc('\n', out_);
        return why_;
    }
    *line = text;
    DropLineEnd(line);
    if (history_ != nullptr && line->find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        history(history_, &event, H_ENTER, line->c_str());
    }
    return kLine;
}

CommandInput::Result CommandInput::ReadPlain(std::string* line) {
    for (;;) {
        size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            *line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            DropLineEnd(line);
            return kLine;
        }
        if (ended_) {
            if (buffer_.empty()) return kEnd;
            line->swap(buffer_);
            buffer_.clear();
            DropLineEnd(line);
            return kLine;
        }
        if (!Wait()) return why_;
        char chunk[4096];
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0)
            buffer_.append(chunk, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
    }
}

}  // namespace machine
