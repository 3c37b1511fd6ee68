// The one-line progress of a run on a terminal: the emulated time, the
// limit and the real-time factor, redrawn a few times a second on standard
// error, and wiped before the summary. Nothing is drawn when standard error
// is no terminal.
//
// Console text that goes to a terminal too would land on the progress
// line: Console() gives the stream the machine prints into, which wipes the
// line before the text and lets it be drawn again once the text ends a
// line. Everything here runs on the emulation thread, but for Clear, which
// runs once it has ended.
#ifndef DUOSLOT_HOST_MACHINE_PROGRESS_H
#define DUOSLOT_HOST_MACHINE_PROGRESS_H

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace machine {

class Progress {
public:
    // Draws on out when it is a terminal; limitSeconds is the run's limit.
    Progress(FILE* out, double limitSeconds);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Active() const { return active_; }

    // The run's console stream: console itself, or, when it is a terminal
    // and the line is drawn, a stream that writes through to it around the
    // line. Null when one could not be made (the console then goes as it
    // is). It lives as long as this object; Clear writes what it holds.
    FILE* Console(FILE* console);
    // A write through that stream failed.
    bool ConsoleFailed() const { return consoleFailed_; }

    // The run starts: its wall time counts from here.
    void Begin();
    // Between two batches: redraws the line when it is due.
    void Update(double emulatedSeconds);
    // Wipes the line for good, once the run has ended.
    void Clear();

private:
    static ssize_t WriteConsole(void* self, const char* data, size_t size);
    void Wipe();

    FILE* out_;
    double limit_;
    bool active_;
    std::chrono::steady_clock::time_point start_, next_;
    size_t drawn_ = 0;         // characters of the line on the terminal, 0: none
    FILE* console_ = nullptr;  // the terminal the console text goes to
    FILE* wrapper_ = nullptr;  // the stream the machine prints into
    bool lineStart_ = true;    // the console's text ended its line
    bool consoleFailed_ = false;
};

}  // namespace machine

#endif
