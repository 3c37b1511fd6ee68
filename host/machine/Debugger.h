// The debugger of --debug: breakpoints, watches on memory, ports and the
// bus log's events, stepping (over CALL and RST too), registers,
// disassembly (z80ex's own) and memory, at a prompt between two
// instructions.
//
// It is the bus the machine runs on, in front of the bus log (which tells
// it the events) and the module's bus: every access passes its watches,
// and after every whole instruction its clock decides whether to stop,
// which makes the machine's Run return. The host then calls Continue, which
// reports the stop and reads commands. Without --debug none of this is
// built, and the machine calls the module's bus directly.
//
// What it shows of the cartridge port it reads through the module as the
// program would, past the bus log and the watches, except the bank-select
// reads (RomLatches::BankSelectRead): reading those would switch an
// extended image's bank behind the program's back, so they are marked and
// never read.
#ifndef DUOSLOT_HOST_MACHINE_DEBUGGER_H
#define DUOSLOT_HOST_MACHINE_DEBUGGER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/machine/BusLog.h"
#include "host/machine/CommandInput.h"
#include "host/machine/Machine.h"
#include "host/machine/Symbols.h"

namespace machine {

class Debugger final : public MachineBus, private BusEventListener {
public:
    // Writes the picture of the screen to a path; false with *error saying
    // why.
    using Screenshot = std::function<bool(const std::string& path, std::string* error)>;

    // log: the bus in front of the module's, whose events and latches it
    // uses; quiet: the module's bus itself, for reads nobody else may see.
    // The talk goes to out. screenshot may be empty: the build has no
    // screen.
    Debugger(BusLog* log, MachineBus* quiet, const Symbols& symbols, FILE* out,
             Screenshot screenshot);
    ~Debugger();

    // The machine that runs on this bus, attached before it runs.
    void Attach(Machine* machine);

    void ReadMem(uint16_t address, uint8_t* value) override;
    bool WriteMem(uint16_t address, uint8_t value) override;
    void ReadIO(uint16_t port, uint8_t* value) override;
    void WriteIO(uint16_t port, uint8_t value) override;
    bool Clock(uint32_t tstates) override;
    void ResetLine() override;

    // Between two batches of the run: when a stop is due (the start, a
    // breakpoint, a watch, a step done, a Ctrl-C) it is reported and
    // commands are read until one lets the program go on (true), or the user
    // quits, the input ends or a stop signal arrives (false).
    bool Continue();

private:
    struct Point {
        enum Kind { kBreak, kMemory, kPort, kBus } kind;
        int number;
        uint16_t from, to;  // the addresses or ports, both included
        bool read, write;
    };
    enum class Mode {
        kRun,    // until a breakpoint or a watch
        kSteps,  // steps_ more steps
        kUntil,  // until PC is until_ with SP at untilSP_ or above
    };
    enum class Action { kStay, kResume, kQuit };
    enum : uint8_t { kWatchRead = 1, kWatchWrite = 2 };

    void BusEvent(const char* event) override;

    Action Execute(const std::string& line);
    Action Break(const std::vector<std::string>& args);
    Action Watch(const std::vector<std::string>& args);
    Action Delete(const std::vector<std::string>& args);
    Action Step(const std::vector<std::string>& args);
    Action Next();
    Action Disassemble(const std::vector<std::string>& args);
    Action Memory(const std::vector<std::string>& args);
    void Help() const;
    void ListPoints() const;
    std::string Describe(const Point& point) const;
    void AddPoint(Point point);
    void Remap();

    // An address, port or count: numbers, symbols and register names joined
    // by + and -. False with the reason said.
    bool Evaluate(const std::string& text, uint32_t* value) const;
    bool Address(const std::string& text, uint16_t* value) const;
    bool Range(const std::string& text, uint16_t* from, uint16_t* to) const;

    // A byte as the program would read it now, without side effects; false
    // for a bank-select address, which is not read.
    bool Peek(uint16_t address, uint8_t* value) const;
    // One instruction at address, for a listing line: its length in bytes.
    uint16_t Instruction(uint16_t address, std::string* line) const;
    void ShowStop();
    void ShowRegisters() const;
    std::string Where(uint16_t address) const;  // "&0105 (print+3)"
    std::string Shows(uint16_t address) const;  // what is mapped there
    // The first watch of kind on reads (or writes) that covers at; the
    // per-address bits say there is one.
    const Point* Watching(Point::Kind kind, bool read, uint16_t at) const;
    void Hit(const Point& point, const char* access, uint8_t value, uint16_t where);
    void Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    BusLog* log_;
    MachineBus* quiet_;
    const Symbols& symbols_;
    FILE* out_;
    Screenshot screenshot_;
    Machine* machine_ = nullptr;
    CommandInput input_;

    std::vector<Point> points_;
    int nextNumber_ = 1;
    // Per address and per port: a breakpoint's count, a watch's read and
    // write bits, so that an access costs one look.
    std::vector<uint8_t> breakAt_, memoryWatch_, portWatch_;
    int busWatch_ = 0;  // the number of the first bus watch, 0 for none

    Mode mode_ = Mode::kRun;
    uint64_t steps_ = 0, stepsAsked_ = 0;
    uint16_t until_ = 0, untilSP_ = 0;
    bool thenStep_ = false;   // a next taken aside by an interrupt steps once when back
    bool nextSteps_ = false;  // the steps are a next's: an interrupt is stepped over
    uint16_t startSP_ = 0;
    uint64_t accepted_ = 0;     // the machine's accepted interrupts at the last step
    uint16_t instruction_ = 0;  // PC of the instruction running now
    bool stopped_ = true;
    std::vector<std::string> reasons_{"before the first instruction"};
    std::string repeat_;  // what an empty line at the terminal does again
};

}  // namespace machine

#endif
