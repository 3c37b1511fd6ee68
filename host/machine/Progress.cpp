#include "host/machine/Progress.h"

#include <unistd.h>

#include <cstring>

namespace machine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(FILE* out, double limitSeconds)
    : out_(out), limit_(limitSeconds), active_(isatty(fileno(out)) == 1) {
    Begin();
}

void Progress::Begin() {
    start_ = Clock::now();
    next_ = start_ + kInterval;
}

Progress::~Progress() {
    Clear();
    if (wrapper_ != nullptr) std::fclose(wrapper_);
}

FILE* Progress::Console(FILE* console) {
    if (!active_ || console == nullptr || isatty(fileno(console)) != 1) return console;
    cookie_io_functions_t io = {};
    io.write = WriteConsole;
    wrapper_ = fopencookie(this, "w", io);
    if (wrapper_ == nullptr) return console;
    console_ = console;
    return wrapper_;
}

// The machine flushes at every line feed, so this sees whole lines, and a
// part of one only when a line overflows the buffer.
ssize_t Progress::WriteConsole(void* self, const char* data, size_t size) {
    auto* p = static_cast<Progress*>(self);
    p->Wipe();
    if (size > 0 && (std::fwrite(data, 1, size, p->console_) != size || std::fflush(p->console_))) {
        p->consoleFailed_ = true;
        return 0;  // a failure: the machine drops the stream
    }
    if (size > 0) p->lineStart_ = data[size - 1] == '\n';
    return ssize_t(size);
}

void Progress::Update(double emulatedSeconds) {
    if (!active_) return;
    auto now = Clock::now();
    if (now < next_) return;
    next_ = now + kInterval;
    // Text part-way through a line would be split by the progress.
    if (!lineStart_ || std::ferror(out_)) return;
    double wall = std::chrono::duration<double>(now - start_).count();
    char line[128];
    int n =
        std::snprintf(line, sizeof line, "duoslot-host: %.1f s of %g s emulated, %.1fx real time",
                      emulatedSeconds, limit_, wall > 0 ? emulatedSeconds / wall : 0.0);
    if (n <= 0) return;
    size_t length = std::strlen(line);
    // Spaces over what a longer line left, then back to its end.
    std::fprintf(out_, "\r%s", line);
    for (size_t i = length; i < drawn_; ++i) std::fputc(' ', out_);
    for (size_t i = length; i < drawn_; ++i) std::fputc('\b', out_);
    std::fflush(out_);
    drawn_ = length;
}

// Spaces rather than an erase sequence: any terminal takes them.
void Progress::Wipe() {
    if (drawn_ == 0) return;
    std::fputc('\r', out_);
    for (size_t i = 0; i < drawn_; ++i) std::fputc(' ', out_);
    std::fputc('\r', out_);
    std::fflush(out_);
    drawn_ = 0;
}

void Progress::Clear() {
    // What the machine left in the stream (a last line without its line
    // feed) goes out now, while the console is still open.
    if (wrapper_ != nullptr && std::fflush(wrapper_) != 0) consoleFailed_ = true;
    Wipe();
    active_ = false;
}

}  // namespace machine
