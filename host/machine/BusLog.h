// The bus log of --log: one line for each event on the machine's bus that
// can change what the cartridge port shows or does, with the T-state at
// which its instruction began and that instruction's PC:
//   - a write to a port with A15 = 0 and A14 = 1 reaches the Gate Array; of
//     its bytes, &80-&9F are a ROM configuration (bit 2 set: lower ROM off,
//     bit 3 set: upper ROM off) and &A0-&BF a lower-ROM page;
//   - a write to a port with A13 = 0 reaches the ROM select (a port with
//     A15 = 0, A14 = 1 and A13 = 0 reaches both);
//   - a write into &0000-&3FFF or &C000-&FFFF: a flash command, perhaps;
//   - a read of the top 2 KB of cartridge page 0, wherever it is shown:
//     &3800-&3FFF while the lower ROM shows page 0, &F800-&FFFF while the
//     ROM select shows page 0 there (&80, &A0, &C0). An extended image's
//     bank-select reads lie there (&3FFF - N selects bank N), and any read
//     counts, instruction fetches included;
//   - the machine's reset.
// The ports are decoded as the machine's own chips are wired (RomLatches),
// and nothing is asked of the expansion: the log says what reached the bus,
// the guide to the hardware what it does. Writes of one instruction to
// consecutive addresses (a fill loop, LDIR) share a line of up to 256
// values.
//
// It sits between the machine and the bus that reaches the expansion, and
// is chosen once when a run is set up: without --log or --debug none of it
// runs. The debugger listens to the same events, one at a time.
#ifndef DUOSLOT_HOST_MACHINE_BUSLOG_H
#define DUOSLOT_HOST_MACHINE_BUSLOG_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/machine/Machine.h"
#include "host/machine/RomLatches.h"

namespace machine {

// Told of every event as it happens: its text as the log writes it,
// without the time and the PC.
class BusEventListener {
public:
    virtual void BusEvent(const char* event) = 0;

protected:
    ~BusEventListener() = default;
};

class BusLog : public MachineBus {
public:
    // Writes the log's heading to out at once; out stays the caller's. Null:
    // no file, the events only go to the listener.
    BusLog(MachineBus* inner, FILE* out);
    BusLog(const BusLog&) = delete;
    BusLog& operator=(const BusLog&) = delete;

    // The machine that runs on this bus, for the PC and the time of each
    // instruction; attached before it runs.
    void Attach(const Machine* machine) { machine_ = machine; }
    // Null: none.
    void Listen(BusEventListener* listener) { listener_ = listener; }
    const RomLatches& Latches() const { return latches_; }

    void ReadMem(uint16_t address, uint8_t* value) override;
    bool WriteMem(uint16_t address, uint8_t value) override;
    void ReadIO(uint16_t port, uint8_t* value) override { inner_->ReadIO(port, value); }
    void WriteIO(uint16_t port, uint8_t value) override;
    bool Clock(uint32_t tstates) override;
    void ResetLine() override;

    // Writes the lines held back and a last one saying how the run ended
    // (how: "the program ended", ...), and flushes. False when any write to
    // the log failed.
    bool Finish(const char* how);

private:
    // One event: a line of the log and a word to the listener.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FlushWrites();

    MachineBus* inner_;
    FILE* out_;
    BusEventListener* listener_ = nullptr;
    const Machine* machine_ = nullptr;
    uint64_t time_ = 0;  // T-state at which the current instruction began
    uint16_t pc_ = 0;    // its address
    RomLatches latches_;
    // Writes held back to share a line: made by the instruction at
    // writesPC_, starting at writesFrom_.
    std::vector<uint8_t> writes_;
    uint64_t writesTime_ = 0;
    uint16_t writesPC_ = 0;
    uint16_t writesFrom_ = 0;
};

}  // namespace machine

#endif
