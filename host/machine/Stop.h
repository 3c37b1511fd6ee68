// The signals that end a run the way DI then HALT does: SIGINT, SIGTERM and
// SIGHUP. The first one only raises a flag, which the emulation reads
// between batches of instructions, so the run stops between two
// instructions and the host still saves the settings, ejects the cartridge
// (saving it) and finishes its files. A second SIGINT or SIGTERM ends the
// process at once; a second SIGHUP is ignored, as a hang-up can arrive more
// than once. SIGPIPE is ignored: a closed output is a failed write, which
// the host handles.
#ifndef DUOSLOT_HOST_MACHINE_STOP_H
#define DUOSLOT_HOST_MACHINE_STOP_H

namespace machine {

// Installs the handlers; call once, before any thread is started. Until
// ArmStopSignals a stop signal ends the process at once: nothing has run
// that a stop would have to save.
void CatchStopSignals();
// While the start makes a file of its own (a temporary that is renamed
// into place later), a stop would leave it behind: the stop signals are held
// back in the calling thread, and in the threads it starts meanwhile, which
// keep them held. ReleaseStopSignals lets one that came meanwhile end the
// process, ArmStopSignals lets it end the run.
void HoldStopSignals();
void ReleaseStopSignals();
// From the start of the run on, the first stop signal only raises the flag;
// one held back arrives now.
void ArmStopSignals();

// The number of the first stop signal that arrived, or 0.
int StopSignal();

// --debug: from now on a SIGINT (Ctrl-C) asks the debugger to stop between
// two instructions instead of ending the run. While the program runs, a
// second one before the first is taken still ends the process at once; at
// the prompt each one only asks. Call before ArmStopSignals.
void BreakOnInterrupt();
// A break was asked since the last call.
bool TakeBreak();
// The debugger waits for a command (true) or lets the program run (false).
void AtPrompt(bool waiting);
// Readable once a stop signal or a break has arrived, so that a wait for
// input can poll it beside standard input (a handler cannot interrupt a
// read on another thread); -1 before BreakOnInterrupt. DrainWake empties
// it.
int WakeDescriptor();
void DrainWake();

// "SIGINT", "SIGTERM" or "SIGHUP"; "a signal" for any other number.
const char* SignalName(int signal);

}  // namespace machine

#endif
