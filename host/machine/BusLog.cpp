#include "host/machine/BusLog.h"

#include <cstdarg>

namespace machine {

namespace {

constexpr size_t kValuesPerLine = 256;

bool LowerArea(uint16_t address) {
    return address < 0x4000;
}
bool UpperArea(uint16_t address) {
    return address >= 0xC000;
}

}  // namespace

BusLog::BusLog(MachineBus* inner, FILE* out) : inner_(inner), out_(out) {
    std::fputs(
        "# duoslot-host bus log: the T-state (4 MHz) at which the instruction began, its PC,\n"
        "# and what it put on the bus\n",
        out_);
    writes_.reserve(kValuesPerLine);
}

void BusLog::Line(const char* format, ...) {
    std::fprintf(out_, "%12llu  &%04X  ", (unsigned long long)time_, pc_);
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    std::fputc('\n', out_);
}

void BusLog::FlushWrites() {
    if (writes_.empty()) return;
    std::fprintf(out_, "%12llu  &%04X  write &%04X", (unsigned long long)writesTime_, writesPC_,
                 writesFrom_);
    if (writes_.size() > 1)
        std::fprintf(out_, "-&%04X, %zu bytes:", unsigned(writesFrom_ + writes_.size() - 1),
                     writes_.size());
    for (uint8_t value : writes_) std::fprintf(out_, " &%02X", value);
    std::fputc('\n', out_);
    writes_.clear();
}

void BusLog::ReadMem(uint16_t address, uint8_t* value) {
    inner_->ReadMem(address, value);
    if (address >= 0x3800 && LowerArea(address) && lowerRomOn_) {
        FlushWrites();
        Line("read &%04X (&3FFF - %u): &%02X", address, 0x3FFFu - address, *value);
    }
}

bool BusLog::WriteMem(uint16_t address, uint8_t value) {
    if (LowerArea(address) || UpperArea(address)) {
        bool continues = !writes_.empty() && pc_ == writesPC_ && writes_.size() < kValuesPerLine &&
                         uint32_t(writesFrom_) + writes_.size() == address;
        if (!continues) {
            FlushWrites();
            writesTime_ = time_;
            writesPC_ = pc_;
            writesFrom_ = address;
        }
        writes_.push_back(value);
    }
    return inner_->WriteMem(address, value);
}

void BusLog::WriteIO(uint16_t port, uint8_t value) {
    bool gateArray = (port & 0xC000) == 0x4000;
    bool romSelect = (port & 0x2000) == 0;
    if (gateArray && (value & 0xE0) == 0x80) {
        FlushWrites();
        lowerRomOn_ = (value & 0x04) == 0;
        Line("Gate Array ROM configuration &%02X (port &%04X): lower ROM %s, upper ROM %s", value,
             port, lowerRomOn_ ? "on" : "off", (value & 0x08) == 0 ? "on" : "off");
    } else if (gateArray && (value & 0xE0) == 0xA0) {
        FlushWrites();
        Line("Gate Array lower ROM page &%02X (port &%04X)", value, port);
    }
    if (romSelect) {
        FlushWrites();
        Line("ROM select &%02X (port &%04X)", value, port);
    }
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
    lowerRomOn_ = true;
    inner_->ResetLine();
    // The machine's first reset, while it is being built, is its power-on.
    if (machine_ == nullptr) return;
    FlushWrites();
    Line("machine reset");
    pc_ = 0;
}

bool BusLog::Finish(const char* how) {
    FlushWrites();
    if (machine_ != nullptr) {
        time_ = machine_->TStates();
        pc_ = machine_->PC();
    }
    Line("end of the run: %s", how);
    return std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace machine
