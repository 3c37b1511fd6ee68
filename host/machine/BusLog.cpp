/*
 * Wraps another bus: each access is passed on to it, and those of interest are also written to the
 * file and told to the listener. Clock records the T-state and PC at which the next instruction
 * starts, and later events are stamped with them. Memory writes wait in writes_ so that neighbours
 * can share a line; another kind of event, a write that does not continue the run, and Finish
 * flush them first, which keeps the file in order of time. The listener hears of each write at
 * once.
 */
#include "host/machine/BusLog.h"

#include <cstdarg>

namespace machine {

namespace {

constexpr size_t kValuesPerLine = 256;
constexpr size_t kEventSize = 160;  // the longest event is a Gate Array line of about 80

bool LowerArea(uint16_t address) {
    return address < 0x4000;
}
bool UpperArea(uint16_t address) {
    return address >= 0xC000;
}

}  // namespace

BusLog::BusLog(MachineBus* inner, FILE* out) : inner_(inner), out_(out) {
    if (out_ == nullptr) return;
    std::fputs(
        "# duoslot-host bus log: the T-state (4 MHz) at which the instruction began, its PC,\n"
        "# and what it put on the bus\n",
        out_);
    writes_.reserve(kValuesPerLine);
}

void BusLog::Line(const char* format, ...) {
    char event[kEventSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(event, sizeof event, format, args);
    va_end(args);
    if (out_ != nullptr) {
        FlushWrites();
        std::fprintf(out_, "%12llu  &%04X  %s\n", (unsigned long long)time_, pc_, event);
    }
    if (listener_ != nullptr) listener_->BusEvent(event);
}

void BusLog::FlushWrites() {
    if (writes_.empty()) return;
    std::fprintf(out_, "%12llu  &%04X  write &%04X", (unsigned long long)writesTime_, writesPC_,
                 writesFrom_);
    // A run of 16 values from &C000 prints as &C000-&C00F; a single value gets neither range nor
    // count.
    if (writes_.size() > 1)
        std::fprintf(out_, "-&%04X, %zu bytes:", unsigned(writesFrom_ + writes_.size() - 1),
                     writes_.size());
    for (uint8_t value : writes_) std::fprintf(out_, " &%02X", value);
    std::fputc('\n', out_);
    writes_.clear();
}

void BusLog::ReadMem(uint16_t address, uint8_t* value) {
    inner_->ReadMem(address, value);
    // The inner bus has already answered, so the line can show the value read. At &FFFC the offset
    // is &3FFC, printed as &3FFF - 3.
    if (latches_.BankSelectRead(address))
        Line("read &%04X (&3FFF - %u): &%02X", address, 0x3FFFu - (address & 0x3FFF), *value);
}

bool BusLog::WriteMem(uint16_t address, uint8_t value) {
    if (LowerArea(address) || UpperArea(address)) {
        if (out_ != nullptr) {
            // After three values from &C000 only &C003 continues the run. The sum is 32 bits wide,
            // so a run that ends at &FFFF does not wrap round to &0000.
            bool continues = !writes_.empty() && pc_ == writesPC_ &&
                             writes_.size() < kValuesPerLine &&
                             uint32_t(writesFrom_) + writes_.size() == address;
            if (!continues) {
                FlushWrites();
                writesTime_ = time_;
                writesPC_ = pc_;
                writesFrom_ = address;
            }
            writes_.push_back(value);
        }
        if (listener_ != nullptr) {
            char event[kEventSize];
            std::snprintf(event, sizeof event, "write &%04X &%02X", address, value);
            listener_->BusEvent(event);
        }
    }
    return inner_->WriteMem(address, value);
}

void BusLog::WriteIO(uint16_t port, uint8_t value) {
    // Latched before the line is made, so that it reports the ROMs as this write leaves them.
    latches_.Write(port, value);
    if (RomLatches::ReachesGateArray(port) && RomLatches::IsConfiguration(value)) {
        Line("Gate Array ROM configuration &%02X (port &%04X): lower ROM %s, upper ROM %s", value,
             port, latches_.LowerRomOn() ? "on" : "off", latches_.UpperRomOn() ? "on" : "off");
    } else if (RomLatches::ReachesGateArray(port) && RomLatches::IsLowerPage(value)) {
        Line("Gate Array lower ROM page &%02X (port &%04X)", value, port);
    }
    if (RomLatches::ReachesRomSelect(port)) Line("ROM select &%02X (port &%04X)", value, port);
    inner_->WriteIO(port, value);
}

bool BusLog::Clock(uint32_t tstates) {
    bool more = inner_->Clock(tstates);
    // After a prefix byte the instruction is not over: it keeps its PC.
    if (!machine_->InsideInstruction()) {
        time_ = machine_->TStates();
        pc_ = machine_->PC();
    }
    return more;
}

void BusLog::ResetLine() {
    latches_.Reset();
    inner_->ResetLine();
    // The machine's first reset, while it is being built, is its power-on.
    if (machine_ == nullptr) return;
    Line("machine reset");
    // Set after the line, which still carries the PC of the interrupted instruction; execution
    // restarts at 0.
    pc_ = 0;
}

bool BusLog::Finish(const char* how) {
    if (out_ == nullptr) return true;
    FlushWrites();
    if (machine_ != nullptr) {
        time_ = machine_->TStates();
        pc_ = machine_->PC();
    }
    std::fprintf(out_, "%12llu  &%04X  end of the run: %s\n", (unsigned long long)time_, pc_, how);
    // The stream's error flag stays set, so a print that failed much earlier is still noticed
    // here.
    return std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace machine
