/*
 * Puts a debugger between a Z80 machine and its bus log. Bus calls go on to the log first and are
 * then checked against the watches; a match adds a line to reasons_. Clock, called after every
 * step, adds breakpoint and step results and turns waiting reasons into a stop once an instruction
 * is complete. Continue then reports them and reads commands until one resumes or quits; the
 * running commands only set mode_ and its counters or target, which later Clock calls act on.
 * points_ is the master list, from which Remap derives the per-address tables. Attach has to come
 * before the first Clock and before commands that look at the machine.
 */
#include "host/machine/Debugger.h"

#include <z80ex/z80ex_dasm.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <sstream>

#include "host/machine/RomLatches.h"
#include "host/machine/Stop.h"

namespace machine {

namespace {

constexpr uint32_t kSpace = 0x10000;  // addresses, and ports
constexpr uint32_t kDisassembled = 8;
constexpr uint32_t kDumped = 64;

const char kHelp[] =
    "Commands (a unique start of a name will do; b, c, d, n, s, q and x as in gdb):\n"
    "  break ADDR              stop before the instruction at ADDR\n"
    "  break, watch            list the breakpoints and watches\n"
    "  delete [N...]           delete breakpoints and watches N, or all of them\n"
    "  watch ADDR[-END] [r|w|rw]   stop after an instruction reads or writes there\n"
    "                          (default w; reads include instruction fetches)\n"
    "  watch port PORT[-END] [r|w|rw]  stop after an IN (r) or OUT (w) there\n"
    "                          (default rw; the whole 16-bit port counts)\n"
    "  watch bus               stop after every event of the bus log (--log)\n"
    "  step [N]                run N instructions (default 1); accepting an\n"
    "                          interrupt counts as one\n"
    "  next                    step over a CALL, RST, HALT or repeating block\n"
    "                          instruction (LDIR ...) and any interrupt\n"
    "  continue                run until a breakpoint or a watch stops it\n"
    "  regs                    show the registers\n"
    "  dis [ADDR [N]]          disassemble N instructions (default 8) from ADDR\n"
    "                          (default PC)\n"
    "  mem ADDR [LEN]          show LEN bytes (default 64) as the program would read\n"
    "                          them; -- marks a bank-select address, never read\n"
    "  screenshot FILE         write the screen as it stands as PNG\n"
    "  help                    show this text\n"
    "  quit                    end the run as DI then HALT does\n"
    "ADDR, PORT, N and LEN: numbers (&C000, #C000, $C000, 0xC000, 0C000h, 49152),\n"
    "symbols of --symbols and registers (pc, sp, hl ...), joined by + and -; in a\n"
    "range ADDR-END the - separates the two ends. At a terminal an empty line\n"
    "repeats step, next, dis and mem; Ctrl-C stops a running program.\n";

// CommandFor matches starts of names against this list, and Execute then compares the full name it
// returns. A new command therefore needs an entry here and a branch there; a name that shares its
// start with another makes that start ambiguous.
const char* const kCommands[] = {"break", "delete", "watch", "step",       "next", "continue",
                                 "regs",  "dis",    "mem",   "screenshot", "help", "quit"};

struct Alias {
    const char* word;
    const char* command;
};
// Looked up before the names, so these words win where a start would fit two commands: "s" fits
// step and screenshot, "d" fits delete and dis. Each command on the right must be spelled as in
// kCommands, because Execute compares it whole.
const Alias kAliases[] = {
    {"b", "break"}, {"c", "continue"},     {"d", "delete"},       {"n", "next"},  {"s", "step"},
    {"q", "quit"},  {"x", "mem"},          {"si", "step"},        {"ni", "next"}, {"h", "help"},
    {"?", "help"},  {"registers", "regs"}, {"disassemble", "dis"}};

// The command a word names: a gdb letter, a name, or the start of one name
// only. Empty when none, or when the start fits more than one.
std::string CommandFor(const std::string& word) {
    for (const Alias& alias : kAliases)
        if (word == alias.word) return alias.command;
    std::string found;
    for (const char* command : kCommands) {
        if (word == command) return command;
        if (std::strncmp(command, word.c_str(), word.size()) != 0) continue;
        // A second fit makes the word ambiguous, and the empty result becomes "unknown command" in
        // Execute. An exact name has already returned above, so it cannot be lost to a longer one.
        // For example "st" gives step and "sc" gives screenshot.
        if (!found.empty()) return std::string();
        found = command;
    }
    return found;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name is compared without regard to case, and only whole register pairs are known. When
// nothing matches, *value is left as it was, so Evaluate can go on to try the symbols.
bool Register(const std::string& name, const Registers& r, uint32_t* value) {
    const struct {
        const char* name;
        uint16_t value;
    } table[] = {{"pc", r.pc}, {"sp", r.sp}, {"af", r.af}, {"bc", r.bc},
                 {"de", r.de}, {"hl", r.hl}, {"ix", r.ix}, {"iy", r.iy}};
    std::string lower = Lower(name);
    for (const auto& entry : table) {
        if (lower != entry.name) continue;
        *value = entry.value;
        return true;
    }
    return false;
}

// z80ex writes hexadecimal as #FF (and RST's as 0x38); the host writes &FF
// everywhere.
std::string AsHost(const char* text) {
    // The & left here is also what Instruction searches for when it looks for an address to name,
    // so the two have to agree on the mark.
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '#') {
            out += '&';
        } else if (c[0] == '0' && c[1] == 'x') {
            out += '&';
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

// text must have room for the longest result, "S Z H PV N C" with its terminator, 13 bytes. Bits
// &20 and &08 have no entry and are not shown. For example f = &45 is &40 + &04 + &01 and gives "Z
// PV C".
const char* Flags(uint8_t f, char* text) {
    const struct {
        uint8_t bit;
        const char* name;
    } flags[] = {{0x80, "S"}, {0x40, "Z"}, {0x10, "H"}, {0x04, "PV"}, {0x02, "N"}, {0x01, "C"}};
    text[0] = '\0';
    for (const auto& flag : flags) {
        if ((f & flag.bit) == 0) continue;
        if (text[0] != '\0') std::strcat(text, " ");
        std::strcat(text, flag.name);
    }
    if (text[0] == '\0') std::strcpy(text, "none");
    return text;
}

// What z80ex_dasm hands back to ReadForDasm through its user pointer. The disassembler cannot be
// told that a byte is unreadable, so the refusal is noted here and Instruction looks at it
// afterwards.
struct DasmReader {
    const Debugger* debugger;
    bool (Debugger::*peek)(uint16_t, uint8_t*) const;
    uint16_t from;
    uint32_t hiddenAt = kSpace;  // offset from `from` of the first byte not read
};

Z80EX_BYTE ReadForDasm(Z80EX_WORD address, void* user) {
    auto* reader = static_cast<DasmReader*>(user);
    uint8_t value = 0;
    // A refused byte reads as 0 to keep the disassembler going. The lowest refused offset is kept,
    // taken modulo 64K so that an instruction running over the top still counts forward: from
    // &FFFE, address &0001 is offset 3.
    if (!(reader->debugger->*reader->peek)(address, &value))
        reader->hiddenAt = std::min<uint32_t>(reader->hiddenAt, uint16_t(address - reader->from));
    return value;
}

}  // namespace

// The three tables get one entry for each of the 65536 addresses or ports, so a bus access can be
// checked with a single index instead of a walk through points_. They start at zero, which means
// nothing is watched.
Debugger::Debugger(BusLog* log, MachineBus* quiet, const Symbols& symbols, FILE* out,
                   Screenshot screenshot)
    : log_(log),
      quiet_(quiet),
      symbols_(symbols),
      out_(out),
      screenshot_(std::move(screenshot)),
      input_(out),
      breakAt_(kSpace),
      memoryWatch_(kSpace),
      portWatch_(kSpace) {}

Debugger::~Debugger() {
    // The log may still hold a pointer to this object from Remap. Taking it back keeps the log
    // from calling a destroyed listener, and requires that the log outlives the debugger.
    log_->Listen(nullptr);
}

void Debugger::Attach(Machine* machine) {
    machine_ = machine;
    instruction_ = machine->PC();
    // The count so far is the baseline. Clock recognises an interrupt by a change in this number,
    // so without it interrupts accepted before attaching would be taken for one in the first step.
    accepted_ = machine->InterruptsAccepted();
}

void Debugger::Say(const char* format, ...) const {
    // Once the output stream has failed, further text is dropped, but the command or the run that
    // wanted to print goes on.
    if (std::ferror(out_)) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
}

// --- the bus ----------------------------------------------------------------

void Debugger::Hit(const Point& point, const char* access, uint8_t value, uint16_t where) {
    char text[160];
    if (point.kind == Point::kPort) {
        std::snprintf(text, sizeof text, "watch %d: %s &%02X %s port &%04X by %s", point.number,
                      access, value, std::strcmp(access, "IN") == 0 ? "from" : "to", where,
                      Where(instruction_).c_str());
    } else {
        std::snprintf(text, sizeof text, "watch %d: %s &%02X %s &%04X (%s) by %s", point.number,
                      access, value, std::strcmp(access, "read") == 0 ? "from" : "to", where,
                      Shows(where).c_str(), Where(instruction_).c_str());
    }
    reasons_.push_back(text);
}

// Returns the first match in the order the points were added, so overlapping watches give one
// report per access, under the earliest number. The callers dereference the result without a test:
// a bit set in the tables means that Remap found such a point, so the tables must never lag behind
// points_.
const Debugger::Point* Debugger::Watching(Point::Kind kind, bool read, uint16_t at) const {
    for (const Point& p : points_)
        if (p.kind == kind && (read ? p.read : p.write) && p.from <= at && at <= p.to) return &p;
    return nullptr;
}

void Debugger::ReadMem(uint16_t address, uint8_t* value) {
    // The log goes first because the value is known only after the read, and the report shows it.
    // The access itself does not stop anything: the reason waits until Clock finds the instruction
    // complete, so one instruction can collect several.
    log_->ReadMem(address, value);
    if (memoryWatch_[address] & kWatchRead)
        Hit(*Watching(Point::kMemory, true, address), "read", *value, address);
}

bool Debugger::WriteMem(uint16_t address, uint8_t value) {
    bool took = log_->WriteMem(address, value);
    if (memoryWatch_[address] & kWatchWrite)
        Hit(*Watching(Point::kMemory, false, address), "write", value, address);
    return took;
}

void Debugger::ReadIO(uint16_t port, uint8_t* value) {
    log_->ReadIO(port, value);
    if (portWatch_[port] & kWatchRead) Hit(*Watching(Point::kPort, true, port), "IN", *value, port);
}

void Debugger::WriteIO(uint16_t port, uint8_t value) {
    log_->WriteIO(port, value);
    if (portWatch_[port] & kWatchWrite)
        Hit(*Watching(Point::kPort, false, port), "OUT", value, port);
}

void Debugger::BusEvent(const char* event) {
    // busWatch_ holds the number of the first bus watch, or 0 for none; numbering must therefore
    // never hand out 0 to a bus watch.
    if (busWatch_ == 0) return;
    reasons_.push_back("bus (watch " + std::to_string(busWatch_) + "): " + event + " by " +
                       Where(instruction_));
}

void Debugger::ResetLine() {
    log_->ResetLine();
    // A reset moves PC without an instruction having run, so the address that reports name is
    // taken afresh. The line can be reset before Attach, when there is no machine to ask.
    if (machine_ != nullptr) instruction_ = machine_->PC();
}

// After every step: a step that only began an instruction (a prefix byte)
// never stops, so a stop always falls between two instructions.
bool Debugger::Clock(uint32_t tstates) {
    bool more = log_->Clock(tstates);
    // Returning here leaves accepted_, instruction_ and the step count untouched, so a prefixed
    // instruction counts once and keeps its first byte's address. Reasons already collected wait
    // for the step that completes it.
    if (machine_->InsideInstruction()) return more;
    const uint16_t pc = machine_->PC();
    const uint64_t accepted = machine_->InterruptsAccepted();
    const bool interrupt = accepted != accepted_;
    // Saved before instruction_ is overwritten: when this step accepted an interrupt, this is the
    // address of the instruction that has not run yet, and the place the handler should return to.
    const uint16_t interrupted = instruction_;
    accepted_ = accepted;
    instruction_ = pc;
    // A HALT that goes on waiting has not come to its breakpoint again.
    if (breakAt_[pc] != 0 && !(pc == interrupted && machine_->GetRegisters().halted)) {
        for (const Point& p : points_)
            if (p.kind == Point::kBreak && p.from == pc)
                reasons_.push_back("breakpoint " + std::to_string(p.number) + " at " + Where(pc));
    }
    if (mode_ == Mode::kSteps) {
        // Suppose next is given at &4000 with SP=&C000 and an interrupt comes first: the handler
        // starts with SP=&BFFE. The target becomes &4000 with SP at least &C000, and thenStep_
        // asks for one more step from there. nextSteps_ stays set, so another interrupt at that
        // point is stepped over in the same way. A plain step has nextSteps_ clear and counts the
        // interrupt as a step.
        if (interrupt && nextSteps_) {
            // A next steps over the interrupt: back to where it came, then
            // the instruction that was to be stepped.
            mode_ = Mode::kUntil;
            until_ = interrupted;
            untilSP_ = startSP_;
            thenStep_ = true;
        } else if (--steps_ == 0) {
            std::string what = nextSteps_         ? std::string("next")
                               : stepsAsked_ == 1 ? std::string("step")
                                                  : std::to_string(stepsAsked_) + " steps";
            if (interrupt)
                what += ", the last one accepting an interrupt (IM " +
                        std::to_string(machine_->GetRegisters().im) + ")";
            reasons_.push_back(what);
        }
    } else if (mode_ == Mode::kUntil && pc == until_) {
        Registers r = machine_->GetRegisters();
        // Reaching the address is not enough. A routine that calls itself can pass the same return
        // address deeper in the stack, where SP is lower, and only the level that next started
        // from may stop. A CPU still waiting in HALT has not moved on either.
        if (r.sp >= untilSP_ && !r.halted) {
            if (thenStep_) {
                thenStep_ = false;
                mode_ = Mode::kSteps;
                steps_ = 1;
            } else {
                reasons_.push_back("next");
            }
        }
    }
    if (reasons_.empty()) return more;
    // Any stop cancels a step count or a next still under way. A breakpoint inside a routine being
    // stepped over thus ends that next, and continue from there does not stop at its old target.
    mode_ = Mode::kRun;
    stopped_ = true;
    return false;
}

// --- the prompt ---------------------------------------------------------------

bool Debugger::Continue() {
    if (TakeBreak()) reasons_.push_back("Ctrl-C");
    // An event between two batches (the machine's reset after a cartridge
    // change) stops before the next instruction.
    if (!reasons_.empty()) stopped_ = true;
    // The usual way out while the program runs: with no reason to stop, the caller goes straight
    // on to the next batch.
    if (!stopped_) return true;
    // Before the report: a Ctrl-C that comes once it is out must not end
    // the run as a second one would while the program runs.
    AtPrompt(true);
    ShowStop();
    Action action = Action::kStay;
    // Commands that only show or change something return kStay and lead back to the prompt.
    // kInterrupted matches no branch below, so the line is dropped and a new one is read. The end
    // of the input and a stop signal both quit, so a script that runs out does not leave the
    // program running.
    while (action == Action::kStay) {
        std::string line;
        CommandInput::Result read = input_.Read(&line);
        if (read == CommandInput::kLine) {
            action = Execute(line);
        } else if (read == CommandInput::kEnd) {
            Say("end of the commands: quit\n");
            action = Action::kQuit;
        } else if (read == CommandInput::kStopped) {
            action = Action::kQuit;
        }
    }
    std::fflush(out_);
    // After a quit the run is over: a Ctrl-C now has nothing to stop.
    if (action == Action::kQuit) return false;
    TakeBreak();  // a Ctrl-C at the prompt is not one for the program
    AtPrompt(false);
    stopped_ = false;
    // Cleared only when the run resumes, because ShowStop reads the reasons and any left over
    // would stop the program again at the next Clock.
    reasons_.clear();
    return true;
}

Debugger::Action Debugger::Execute(const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) {
        // At a terminal Enter does the last step, next, dis or mem again.
        if (!input_.Interactive() || repeat_.empty()) return Action::kStay;
        // The words are copied out before repeat_ is cleared below, and the command that runs sets
        // it again. A chain of empty lines therefore goes on, while any other command breaks it. A
        // script's comment returns before the clearing and leaves it alone.
        words = Words(repeat_);
    }
    if (words[0][0] == '#') return Action::kStay;  // a script's comment
    std::string command = CommandFor(words[0]);
    std::vector<std::string> args(words.begin() + 1, words.end());
    repeat_.clear();
    if (command == "break") return Break(args);
    if (command == "delete") return Delete(args);
    if (command == "watch") return Watch(args);
    if (command == "step") return Step(args);
    if (command == "next") {
        if (!args.empty()) Say("next takes nothing after it\n");
        return args.empty() ? Next() : Action::kStay;
    }
    if (command == "continue") {
        mode_ = Mode::kRun;
        return Action::kResume;
    }
    if (command == "regs") {
        ShowRegisters();
        return Action::kStay;
    }
    if (command == "dis") return Disassemble(args);
    if (command == "mem") return Memory(args);
    if (command == "screenshot") {
        std::string error;
        if (args.size() != 1)
            Say("screenshot needs one file name\n");
        else if (!screenshot_)
            Say("screenshot: not available: this duoslot-host draws no screen\n");
        else if (!screenshot_(args[0], &error))
            Say("screenshot: %s\n", error.c_str());
        else
            Say("screenshot: %s written\n", args[0].c_str());
        return Action::kStay;
    }
    if (command == "help") {
        Help();
        return Action::kStay;
    }
    if (command == "quit") return Action::kQuit;
    Say("unknown command \"%s\" (help lists them)\n", words[0].c_str());
    return Action::kStay;
}

void Debugger::Help() const {
    Say("%s", kHelp);
}

// --- breakpoints and watches ------------------------------------------------

void Debugger::AddPoint(Point point) {
    // Callers pass 0 as the number and the real one is set here. Deleting gives no number back, so
    // a number seen earlier never comes to mean another point.
    point.number = nextNumber_++;
    points_.push_back(point);
    Remap();
    Say("%s\n", Describe(point).c_str());
}

// The tables are rebuilt from nothing instead of having bits removed, because overlapping points
// share entries: deleting one watch must not switch off another on the same address. This has to
// run after every change to points_.
void Debugger::Remap() {
    std::fill(breakAt_.begin(), breakAt_.end(), 0);
    std::fill(memoryWatch_.begin(), memoryWatch_.end(), 0);
    std::fill(portWatch_.begin(), portWatch_.end(), 0);
    busWatch_ = 0;
    for (const Point& p : points_) {
        uint8_t bits = uint8_t((p.read ? kWatchRead : 0) | (p.write ? kWatchWrite : 0));
        // The counter is wider than 16 bits on purpose. With a range that ends at &FFFF a 16-bit
        // one would wrap to 0 and the loop would never finish.
        for (uint32_t a = p.from; a <= p.to; ++a) {
            if (p.kind == Point::kBreak) breakAt_[a] = 1;
            if (p.kind == Point::kMemory) memoryWatch_[a] |= bits;
            if (p.kind == Point::kPort) portWatch_[a] |= bits;
        }
        if (p.kind == Point::kBus && busWatch_ == 0) busWatch_ = p.number;
    }
    // The log is asked for events only while a bus watch exists, and deleting the last one ends
    // the calls.
    log_->Listen(busWatch_ != 0 ? this : nullptr);
}

std::string Debugger::Describe(const Point& p) const {
    const char* access = p.read && p.write ? "reads and writes" : p.read ? "reads" : "writes";
    char hex[16];
    // For a single address the format uses only the first number and the second is ignored. The
    // symbol name describes the start of a range, and port watches leave it out because symbols
    // stand for memory addresses.
    std::snprintf(hex, sizeof hex, p.to == p.from ? "&%04X" : "&%04X-&%04X", p.from, p.to);
    std::string name = symbols_.Describe(p.from);
    std::string range = name.empty() ? std::string(hex) : std::string(hex) + " (" + name + ")";
    switch (p.kind) {
        case Point::kBreak:
            return "breakpoint " + std::to_string(p.number) + " at " + range;
        case Point::kMemory:
            return "watch " + std::to_string(p.number) + ": " + access + " of " + range;
        case Point::kPort:
            return "watch " + std::to_string(p.number) + ": " +
                   (p.read && p.write ? "IN and OUT"
                    : p.read          ? "IN"
                                      : "OUT") +
                   " at port " + hex;
        case Point::kBus:
            break;
    }
    return "watch " + std::to_string(p.number) + ": the bus log's events";
}

void Debugger::ListPoints() const {
    if (points_.empty()) Say("no breakpoints or watches\n");
    for (const Point& p : points_) Say("%s\n", Describe(p).c_str());
}

Debugger::Action Debugger::Break(const std::vector<std::string>& args) {
    if (args.empty()) {
        ListPoints();
        return Action::kStay;
    }
    uint16_t address;
    if (args.size() != 1) {
        Say("break takes one address\n");
    } else if (Address(args[0], &address)) {
        AddPoint({Point::kBreak, 0, address, address, false, false});
    }
    return Action::kStay;
}

Debugger::Action Debugger::Watch(const std::vector<std::string>& args) {
    if (args.empty()) {
        ListPoints();
        return Action::kStay;
    }
    if (args[0] == "bus") {
        if (args.size() != 1) {
            Say("watch bus takes nothing after it\n");
            return Action::kStay;
        }
        AddPoint({Point::kBus, 0, 0, 0, false, false});
        return Action::kStay;
    }
    bool port = args[0] == "port";
    size_t at = port ? 1 : 0;
    // The range sits at index 0, or at 1 after "port", and at most one access word may follow it.
    // This also catches "watch port" alone, before args[at] is read.
    if (at >= args.size() || args.size() > at + 2) {
        Say("watch %s[-END] [r|w|rw]\n", port ? "port PORT" : "ADDR");
        return Action::kStay;
    }
    // The read flag starts as port, which gives the two defaults: writes only for memory, both
    // directions for ports. An access word then replaces both flags.
    Point point = {port ? Point::kPort : Point::kMemory, 0, 0, 0, port, true};
    if (args.size() == at + 2) {
        const std::string& access = args[at + 1];
        if (access != "r" && access != "w" && access != "rw") {
            Say("watch: \"%s\" is not r, w or rw\n", access.c_str());
            return Action::kStay;
        }
        point.read = access != "w";
        point.write = access != "r";
    }
    if (!Range(args[at], &point.from, &point.to)) return Action::kStay;
    AddPoint(point);
    return Action::kStay;
}

Debugger::Action Debugger::Delete(const std::vector<std::string>& args) {
    if (args.empty()) {
        points_.clear();
        Remap();
        Say("all breakpoints and watches deleted\n");
        return Action::kStay;
    }
    for (const std::string& arg : args) {
        uint32_t number = 0;
        auto found = points_.end();
        // Text that is not a number leaves found at the end and gets the same message as an
        // unknown number. The remaining arguments are still handled, and the tables are rebuilt
        // once after the loop.
        if (ParseNumber(arg, &number))
            found = std::find_if(points_.begin(), points_.end(),
                                 [&](const Point& p) { return uint32_t(p.number) == number; });
        if (found == points_.end()) {
            Say("no breakpoint or watch %s\n", arg.c_str());
            continue;
        }
        points_.erase(found);
        Say("deleted %s\n", arg.c_str());
    }
    Remap();
    return Action::kStay;
}

// --- running ----------------------------------------------------------------

Debugger::Action Debugger::Step(const std::vector<std::string>& args) {
    uint32_t count = 1;
    if (args.size() > 1) {
        Say("step takes one count\n");
        return Action::kStay;
    }
    if (!args.empty() && !Evaluate(args[0], &count)) return Action::kStay;
    if (count == 0) {
        Say("step 0 does nothing\n");
        return Action::kStay;
    }
    mode_ = Mode::kSteps;
    steps_ = stepsAsked_ = count;
    nextSteps_ = false;
    // The argument is kept as typed, not as its value, so Enter after a count such as "step bc"
    // evaluates it again with the registers of that moment.
    repeat_ = args.empty() ? "step" : "step " + args[0];
    return Action::kResume;
}

// Instructions that can go elsewhere and come back, or repeat in place, run until PC reaches the
// address after them with the stack no deeper than now. A CALL at &8000 sets the target &8003; if
// its condition fails, PC arrives there at once and next stops just the same. Everything else is a
// single step, so a jump is followed to where it goes. An opcode that Peek refuses is stepped too.
Debugger::Action Debugger::Next() {
    Registers r = machine_->GetRegisters();
    uint8_t op = 0, second = 0;
    uint16_t length = 0;
    if (Peek(r.pc, &op)) {
        // The mask &C7 drops the three bits that hold the condition or the RST number, so &C4, &CC
        // up to &FC all match CALL cc. Below, &F4 drops the direction bit and the two that choose
        // the operation: &B0 to &B3 and &B8 to &BB all give &B0.
        if (op == 0xCD || (op & 0xC7) == 0xC4)  // CALL nn, CALL cc,nn
            length = 3;
        else if ((op & 0xC7) == 0xC7 || op == 0x76)  // RST n, HALT
            length = 1;
        else if (op == 0xED && Peek(uint16_t(r.pc + 1), &second) && (second & 0xF4) == 0xB0)
            length = 2;  // LDIR, CPIR, INIR, OTIR and their decrementing kin
    }
    if (length != 0) {
        mode_ = Mode::kUntil;
        until_ = uint16_t(r.pc + length);
        untilSP_ = r.sp;
        thenStep_ = false;
    } else {
        mode_ = Mode::kSteps;
        steps_ = stepsAsked_ = 1;
        nextSteps_ = true;
        startSP_ = r.sp;
    }
    repeat_ = "next";
    return Action::kResume;
}

// --- looking ----------------------------------------------------------------

bool Debugger::Peek(uint16_t address, uint8_t* value) const {
    const RomLatches& latches = log_->Latches();
    if (latches.BankSelectRead(address)) return false;
    *value = machine_->Ram()[address];
    quiet_->ReadMem(address, value);
    return true;
}

std::string Debugger::Where(uint16_t address) const {
    char text[16];
    std::snprintf(text, sizeof text, "&%04X", address);
    std::string name = symbols_.Describe(address);
    return name.empty() ? std::string(text) : std::string(text) + " (" + name + ")";
}

std::string Debugger::Shows(uint16_t address) const {
    RomLatches::Shown shown = log_->Latches().At(address);
    switch (shown.kind) {
        case RomLatches::Shown::kPage:
            return "cartridge page " + std::to_string(shown.number);
        case RomLatches::Shown::kExpansionRam:
            return "expansion RAM bank " + std::to_string(shown.number);
        case RomLatches::Shown::kRam:
            break;
    }
    return "RAM";
}

uint16_t Debugger::Instruction(uint16_t address, std::string* line) const {
    DasmReader reader{this, &Debugger::Peek, address};
    char text[64];
    int states = 0, branched = 0;
    int length =
        z80ex_dasm(text, sizeof text, 0, &states, &branched, ReadForDasm, address, &reader);
    // z80ex counts a DD CB or FD CB instruction one byte long: it is four.
    uint8_t first = 0, second = 0;
    if (Peek(address, &first) && (first == 0xDD || first == 0xFD) &&
        Peek(uint16_t(address + 1), &second) && second == 0xCB)
        length = 4;
    char head[48];
    std::string name = symbols_.Describe(address);
    std::snprintf(head, sizeof head, "&%04X  %-16s ", address, name.c_str());
    // Tested after the length is corrected, and only against bytes that belong to the instruction:
    // the disassembler may have asked for more. One byte is then reported as the length, so a
    // listing moves through the hidden area address by address.
    if (reader.hiddenAt < uint32_t(length)) {
        *line = std::string(head) + "--           (a bank-select address: not read)";
        return 1;
    }
    std::string bytes;
    for (int i = 0; i < length; ++i) {
        uint8_t b = 0;
        Peek(uint16_t(address + i), &b);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        bytes += hex;
    }
    // Four bytes at three characters each make 12, and one more blank separates them from the
    // instruction text.
    bytes.resize(13, ' ');
    std::string instruction = AsHost(text);
    // An operand that is a symbol's address is named.
    size_t amp = instruction.rfind('&');
    // Only an & followed by four hexadecimal digits counts as an address. In "LD HL,&C000" the &
    // is at 6 and 6 + 5 = 11 is the text's length, so it passes; in "LD A,&3F" 5 + 5 is more than
    // 8, and the byte is not looked up as a symbol.
    if (amp != std::string::npos && amp + 5 <= instruction.size() &&
        std::all_of(instruction.begin() + long(amp) + 1, instruction.begin() + long(amp) + 5,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        std::string symbol =
            symbols_.At(uint16_t(std::stoul(instruction.substr(amp + 1, 4), nullptr, 16)));
        if (!symbol.empty()) instruction += "  ; " + symbol;
    }
    *line = std::string(head) + bytes + instruction;
    return uint16_t(length);
}

void Debugger::ShowRegisters() const {
    Registers r = machine_->GetRegisters();
    char flags[24];
    Say("PC=&%04X SP=&%04X AF=&%04X BC=&%04X DE=&%04X HL=&%04X IX=&%04X IY=&%04X\n", r.pc, r.sp,
        r.af, r.bc, r.de, r.hl, r.ix, r.iy);
    Say("AF'=&%04X BC'=&%04X DE'=&%04X HL'=&%04X I=&%02X R=&%02X IM %u, interrupts %s, flags "
        "%s%s\n",
        r.af2, r.bc2, r.de2, r.hl2, r.i, r.r, r.im, r.iff1 ? "enabled" : "disabled",
        Flags(uint8_t(r.af), flags), r.halted ? ", halted" : "");
}

void Debugger::ShowStop() {
    // The terminal has echoed ^C where the cursor stood.
    if (input_.Interactive() && !reasons_.empty() && reasons_.front() == "Ctrl-C") Say("\n");
    for (size_t i = 0; i < reasons_.size(); ++i)
        Say("%s%s\n", i == 0 ? "stop: " : "      ", reasons_[i].c_str());
    ShowRegisters();
    std::string line;
    uint16_t pc = machine_->PC();
    Instruction(pc, &line);
    Say("=> %s\n", line.c_str());
    std::fflush(out_);
}

Debugger::Action Debugger::Disassemble(const std::vector<std::string>& args) {
    uint16_t address = machine_->PC();
    uint32_t count = kDisassembled;
    if (args.size() > 2) {
        Say("dis [ADDR [N]]\n");
        return Action::kStay;
    }
    if (!args.empty() && !Address(args[0], &address)) return Action::kStay;
    if (args.size() == 2 && !Evaluate(args[1], &count)) return Action::kStay;
    // Limits one command to as many instructions as there are addresses; the address itself wraps
    // from &FFFF to &0000.
    if (count > kSpace) count = kSpace;
    uint16_t pc = machine_->PC();
    for (uint32_t i = 0; i < count; ++i) {
        std::string line;
        uint16_t length = Instruction(address, &line);
        Say("%s %s\n", address == pc ? "=>" : "  ", line.c_str());
        address = uint16_t(address + length);
    }
    char again[32];
    // address now points past the last instruction shown, so Enter continues the listing. Eight
    // one-byte instructions from &4000 leave "dis &4008 8".
    std::snprintf(again, sizeof again, "dis &%04X %u", address, count);
    repeat_ = again;
    return Action::kStay;
}

Debugger::Action Debugger::Memory(const std::vector<std::string>& args) {
    uint16_t address = 0;
    uint32_t length = kDumped;
    if (args.empty() || args.size() > 2) {
        Say("mem ADDR [LEN]\n");
        return Action::kStay;
    }
    if (!Address(args[0], &address)) return Action::kStay;
    if (args.size() == 2 && !Evaluate(args[1], &length)) return Action::kStay;
    const RomLatches& latches = log_->Latches();
    const uint32_t end = std::min<uint32_t>(kSpace, uint32_t(address) + length);
    std::string shown;
    bool hidden = false;
    for (uint32_t at = address; at < end;) {
        // A heading wherever what the addresses show changes.
        std::string area;
        char text[96];
        if (at < 0x4000) {
            std::snprintf(text, sizeof text, "&0000-&3FFF: %s (lower ROM %s)",
                          Shows(uint16_t(at)).c_str(), latches.LowerRomOn() ? "on" : "off");
        } else if (at < 0xC000) {
            std::snprintf(text, sizeof text, "&4000-&BFFF: RAM");
        } else {
            std::snprintf(text, sizeof text, "&C000-&FFFF: %s (ROM select &%02X, upper ROM %s)",
                          Shows(uint16_t(at)).c_str(), latches.romSelect,
                          latches.UpperRomOn() ? "on" : "off");
        }
        if (shown != text) Say("%s\n", text);
        // Copied now because text is used again below for the single bytes.
        shown = text;
        // A line ends at the end of the request, after 16 bytes or at the next 16 KB boundary,
        // whichever comes first. The boundary matters because the heading is chosen only at the
        // start of a line: "mem &3FF8 16" shows 8 bytes up to &3FFF, then a new heading and 8
        // bytes from &4000.
        const uint32_t lineEnd = std::min({end, at + 16, (at | 0x3FFF) + 1});
        std::string hex, chars;
        for (uint32_t a = at; a < lineEnd; ++a) {
            uint8_t value = 0;
            if (!Peek(uint16_t(a), &value)) {
                hex += " --";
                chars += ' ';
                hidden = true;
                continue;
            }
            std::snprintf(text, sizeof text, " %02X", value);
            hex += text;
            chars += value >= 0x20 && value < 0x7F ? char(value) : '.';
        }
        // Sixteen bytes of three characters make 48, so the text column stays in place on short
        // lines.
        hex.resize(48, ' ');
        Say("&%04X %s  |%s|\n", unsigned(at), hex.c_str(), chars.c_str());
        at = lineEnd;
    }
    if (hidden)
        Say("-- not read: the top 2 KB of cartridge page 0, where a read can switch an extended "
            "image's bank\n");
    // When the dump has reached the top of memory nothing is stored, and since Execute has cleared
    // repeat_, Enter then does nothing instead of starting again at &0000.
    if (end < kSpace) {
        char again[32];
        std::snprintf(again, sizeof again, "mem &%04X %u", unsigned(end), length);
        repeat_ = again;
    }
    return Action::kStay;
}

// --- numbers ----------------------------------------------------------------

bool Debugger::Evaluate(const std::string& text, uint32_t* value) const {
    Registers registers = machine_->GetRegisters();
    int64_t total = 0;
    char sign = '+';
    for (size_t from = 0;;) {
        size_t end = text.find_first_of("+-", from);
        std::string term = text.substr(from, end == std::string::npos ? end : end - from);
        uint32_t v = 0;
        uint16_t symbol = 0;
        if (term.empty()) {
            Say("\"%s\": a number, symbol or register is missing\n", text.c_str());
            return false;
        }
        // The order settles what a name means: a number first, then a register, then a symbol. A
        // symbol spelled like a register in either case, such as HL, cannot be reached by its name
        // here.
        if (ParseNumber(term, &v) || Register(term, registers, &v)) {
        } else if (symbols_.Find(term, &symbol)) {
            v = symbol;
        } else {
            if (IsSymbolName(term))
                Say("no symbol \"%s\"%s\n", term.c_str(),
                    symbols_.Empty() ? " (symbols come from --symbols FILE)" : "");
            else
                Say("\"%s\" is not a number, a symbol or a register\n", term.c_str());
            return false;
        }
        total += sign == '+' ? int64_t(v) : -int64_t(v);
        if (end == std::string::npos) break;
        sign = text[end];
        from = end + 1;
    }
    // Checked only on the final sum, which is kept in 64 bits with a sign, so a passing negative
    // value does no harm: "1-2+5" goes through -1 and gives 4.
    if (total < 0 || total > 0xFFFFFFFF) {
        Say("\"%s\" is out of range\n", text.c_str());
        return false;
    }
    *value = uint32_t(total);
    return true;
}

bool Debugger::Address(const std::string& text, uint16_t* value) const {
    uint32_t v = 0;
    if (!Evaluate(text, &v)) return false;
    // Sums past the top are refused, not wrapped: with PC=&8000, "pc+&9000" is &11000 and gives
    // the message.
    if (v > 0xFFFF) {
        Say("\"%s\" is &%X, beyond &FFFF\n", text.c_str(), v);
        return false;
    }
    *value = uint16_t(v);
    return true;
}

bool Debugger::Range(const std::string& text, uint16_t* from, uint16_t* to) const {
    // The first - splits the range, so the start can use + but not -, while the end may use both:
    // "&C000-&C100-1" covers &C000 to &C0FF. Both ends are included, and equal ends are allowed.
    // *from may already be set when the end fails, so callers must drop it on false.
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!Address(text, from)) return false;
        *to = *from;
        return true;
    }
    if (!Address(text.substr(0, dash), from) || !Address(text.substr(dash + 1), to)) return false;
    if (*to < *from) {
        Say("\"%s\": the end comes before the start\n", text.c_str());
        return false;
    }
    return true;
}

}  // namespace machine
