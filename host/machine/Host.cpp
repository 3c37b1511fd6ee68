#include "host/machine/Host.h"

#include <Button.h>
#include <StandIn.h>
#include <View.h>
#include <Window.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "core/CartridgeToolType.h"
#include "files/SafeWrite.h"
#include "host/Module.h"
#include "host/Pool.h"
#include "host/ToolTypes.h"
#include "host/Views.h"
#include "host/machine/BusLog.h"
#include "host/machine/Debugger.h"
#include "host/machine/Demo.h"
#include "host/machine/ExpansionRam.h"
#include "host/machine/LatchingBus.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineLoop.h"
#include "host/machine/Messages.h"
#include "host/machine/ModuleBus.h"
#include "host/machine/MutexTurns.h"
#include "host/machine/Outputs.h"
#include "host/machine/Places.h"
#include "host/machine/Progress.h"
#include "host/machine/Screen.h"
#include "host/machine/ScreenBus.h"
#include "host/machine/Stop.h"
#include "host/machine/Symbols.h"
#include "host/machine/Window.h"
#include "hostapi/HostServices.h"

namespace machine {

namespace {

// The module's emulation calls are made under the host's mutex in batches of
// this many T-states (16 ms, an audio block's ticks); between batches the
// window thread can take the mutex for a cartridge change (MutexTurns), and
// a stop signal is seen. A batch takes a fraction of a millisecond: smaller
// ones cost more in the lock than in the emulation.
constexpr uint32_t kBatchTStates = 65536;

class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~MutexGuard() { pthread_mutex_unlock(m_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    pthread_mutex_t* m_;
};

// The cartridge in the slot now, as the module's settings tell it; empty
// when none.
std::string InsertedCartridge(const Module& module, PluginData* record, pthread_mutex_t* mutex) {
    Pool pool;
    MutexGuard lock(mutex);
    const char* path = FindCartridgeToolType(module.GetPrefsPlugin(record, &pool));
    return path != nullptr ? std::string(path) : std::string();
}

// The module, open for the whole of one run: closed when the run is over
// however it ends, after everything that runs its code is gone.
class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule() { CloseModule(&module_); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Open(const std::string& path, std::string* error) {
        return OpenModule(path.c_str(), &module_, error);
    }
    const Module& operator*() const { return module_; }
    const Module* operator->() const { return &module_; }

private:
    Module module_;
};

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

enum class RunEnd { kNotRun, kProgramEnded, kTimeLimit, kSignal, kQuit, kWindowClosed };

// One run of the host, in three steps: SetUp loads and opens everything,
// Run emulates until the program ends, the time limit or a stop signal, and
// Report saves, ejects, finishes the outputs and prints the summary.
class HostRun {
public:
    explicit HostRun(const HostOptions& options) : options_(options) {}

    // kGoOn, or the exit status when there is nothing to run.
    static constexpr int kGoOn = -1;
    int SetUp();
    void Run();
    // The exit status.
    int Report();

private:
    struct Output {
        const char* option;
        const std::string& path;
        bool makeFolders;  // the folders on the way are made
        bool regularOnly;  // replaced whole: no pipe or device
    };
    std::vector<Output> Outputs() const;
    int LoadSymbols();
    int CheckOutputs();
    int CheckOverlaps();
    int LoadModuleAndSettings();
    int ChooseCartridge();
    int OpenOutputs();
    int RedirectTrace();
    int StartInstance();
    void MakeMachine();
    template <class Inner>
    void MakeLatchingMachine(Inner* inner);
    RunEnd Emulate(uint64_t limit);
    void SaveSettings();
    void DumpExpansionRam();
    void EjectAndDelete();
    void CloseOutputs();
    void PrintSummary();
    int ExitStatus() const;
    std::string EndText() const;
    void Failed(const char* what, const std::string& error);
    void Failed(const std::string& message);

    // Known before the module's trace lines take over descriptor 1.
    bool WavToStandardOutput() const { return wavToStandardOutput_; }
    // Only a run that draws the screen has it watch the bus.
    bool DrawsScreen() const { return !options_.screenshot.empty() || options_.window; }

    const HostOptions& options_;
    bool wavToStandardOutput_ = false;
    LoadedModule module_;  // first in, last out: the rest may run its code
    std::string settingsPath_;
    ToolTypes settings_;
    Symbols symbols_;
    std::string choice_;  // the cartridge to choose; empty: what the chooser resends

    File consoleFile_{nullptr, std::fclose};  // --console FILE
    File hostOutput_{nullptr, std::fclose};   // the process's standard output, kept for the console
    FILE* console_ = nullptr;                 // one of the two, or null
    File logFile_{nullptr, std::fclose};
    AudioOutput audio_;

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    MutexTurns turns_;  // every user's action on the window goes through it
    PluginData* record_ = nullptr;
    BWindow* window_ = nullptr;
    BView* view_ = nullptr;
    std::unique_ptr<ModuleBus> bus_;
    std::unique_ptr<BusLog> busLog_;
    // The screen, when it is drawn (--screenshot, --window): it watches the
    // bus through screenBus_.
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<ScreenBus> screenBus_;
    std::unique_ptr<ScreenWindow> screenWindow_;
    std::unique_ptr<Progress> progress_;
    // Without the log and the debugger, the bus that keeps the ROM latches for
    // --dump-expansion-ram (a LatchingBus of the screen's bus or the module's).
    std::unique_ptr<MachineBus> latchingBus_;
    std::unique_ptr<Debugger> debugger_;
    std::unique_ptr<Machine> machine_;
    const RomLatches* latches_ = nullptr;  // kept by the log or the latching bus, if either runs
    std::string cartridge_;                // what went in; empty: the load failed

    size_t loadAlerts_ = 0;  // alerts shown before the run: the load's
    size_t ejectAlerts_ = 0;
    RunEnd end_ = RunEnd::kNotRun;
    double wall_ = 0;
    bool writeFailed_ = false;
    bool screenshotWritten_ = false;
};

int HostRun::SetUp() {
    wavToStandardOutput_ = NamesStandardOutput(options_.audio.wav);
    int status;
    if ((status = LoadSymbols()) != kGoOn) return status;
    if ((status = CheckOutputs()) != kGoOn) return status;
    if ((status = LoadModuleAndSettings()) != kGoOn) return status;
    if ((status = ChooseCartridge()) != kGoOn) return status;
    if ((status = CheckOverlaps()) != kGoOn) return status;
    if ((status = OpenOutputs()) != kGoOn) return status;
    return StartInstance();
}

std::vector<HostRun::Output> HostRun::Outputs() const {
    static const std::string kNone;
    const std::string& trace = options_.trace == "-" ? kNone : options_.trace;
    const std::string& wav = WavToStandardOutput() ? kNone : options_.audio.wav;
    return {
        {"--wav", wav, false, false},
        {"--screenshot", options_.screenshot, false, false},
        {"--dump-ram", options_.dumpRam, false, false},
        {"--dump-expansion-ram", options_.dumpExpansionRam, false, false},
        {"--console", options_.console, false, false},
        {"--trace", trace, false, false},
        {"--log", options_.log, false, false},
        {"--settings", settingsPath_, true, true},
    };
}

int HostRun::LoadSymbols() {
    std::string error;
    for (const std::string& path : options_.symbols) {
        if (symbols_.Load(path, &error)) continue;
        Say("duoslot-host: --symbols: %s\n", error.c_str());
        return kExitUsage;
    }
    return kGoOn;
}

// Before anything is opened, so that a mistyped path costs no run and
// truncates no other file.
int HostRun::CheckOutputs() {
    settingsPath_ = options_.settings.empty() ? DefaultSettingsPath() : options_.settings;
    std::string error;
    for (const Output& o : Outputs()) {
        if (o.path.empty() || CheckOutputPath(o.path, o.makeFolders, o.regularOnly, &error))
            continue;
        Say("duoslot-host: %s: %s\n", o.option, error.c_str());
        return kExitWriteFailed;
    }
    return kGoOn;
}

// Two outputs in one file would garble both, and an output over the
// cartridge (the one chosen, the demo, or the saved one the chooser will
// resend) would replace it when the run ends. Known once the cartridge is
// chosen, still before anything is opened.
int HostRun::CheckOverlaps() {
    std::vector<Output> outputs = Outputs();
    const char* saved = FindCartridgeToolType(settings_.List());
    const std::string cartridge = !choice_.empty() ? choice_ : saved != nullptr ? saved : "";
    const char* cartridgeOption = !options_.cartridge.empty() ? "--cartridge"
                                  : !choice_.empty()          ? "the demo cartridge"
                                                              : "the saved cartridge";
    outputs.push_back({cartridgeOption, cartridge, false, false});
    if (WavToStandardOutput() && !options_.console.empty() &&
        NamesStandardOutput(options_.console)) {
        Say("duoslot-host: --wav and --console both name the standard output\n");
        Say("(duoslot-host --help for the options)\n");
        return kExitUsage;
    }
    for (size_t i = 0; i + 1 < outputs.size(); ++i) {
        const std::string& a = outputs[i].path;
        struct stat st;
        if (a.empty() || (stat(a.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) continue;
        std::error_code ignored;
        std::filesystem::path full = std::filesystem::weakly_canonical(a, ignored);
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const std::string& b = outputs[j].path;
            if (b.empty() || std::filesystem::weakly_canonical(b, ignored) != full) continue;
            Say("duoslot-host: %s and %s name the same file %s\n", outputs[i].option,
                outputs[j].option, a.c_str());
            Say("(duoslot-host --help for the options)\n");
            return kExitUsage;
        }
    }
    return kGoOn;
}

int HostRun::LoadModuleAndSettings() {
    std::string path = options_.module.empty() ? DefaultModulePath() : options_.module;
    std::string error;
    // A path as every other option's: dlopen would look for a bare name
    // along the library path.
    if (path.find('/') == std::string::npos) path = "./" + path;
    if (!module_.Open(path, &error)) {
        Say("duoslot-host: cannot load the module %s: %s\n", path.c_str(), error.c_str());
        return kExitUsage;
    }
    if (!settings_.Load(settingsPath_, &error)) {
        Say("duoslot-host: cannot read the settings %s: %s\n", settingsPath_.c_str(),
            error.c_str());
        return kExitUsage;
    }
    return kGoOn;
}

// Without a choice on the command line the chooser resends the saved
// cartridge by itself; without a saved one the demo goes in.
int HostRun::ChooseCartridge() {
    choice_ = options_.cartridge;
    // A file panel hands over full paths; the setting saved from a relative
    // one would name another file, or none, at a start in another folder.
    if (!choice_.empty() && choice_.front() != '/') {
        std::error_code ignored;
        std::filesystem::path full = std::filesystem::absolute(choice_, ignored).lexically_normal();
        if (!full.empty()) choice_ = full.string();
    }
    bool saved = FindCartridgeToolType(settings_.List()) != nullptr;
    if (!options_.demo && (!choice_.empty() || saved)) return kGoOn;
    std::string error, note;
    HoldStopSignals();  // the copy is made through a temporary beside it
    bool installed = InstallDemo(&choice_, &note, &error);
    ReleaseStopSignals();
    if (!installed) {
        Say("duoslot-host: cannot install the demo cartridge: %s\n", error.c_str());
        return kExitNoCartridge;
    }
    if (!note.empty()) Say("duoslot-host: %s\n", note.c_str());
    return kGoOn;
}

int HostRun::OpenOutputs() {
    std::string error;
    if (!options_.console.empty()) {
        consoleFile_.reset(OpenOutputStream(options_.console, &error));
        if (!consoleFile_) {
            Say("duoslot-host: --console: %s\n", error.c_str());
            return kExitWriteFailed;
        }
    }
    int status = RedirectTrace();
    if (status != kGoOn) return status;
    // With the audio on standard output the console text goes to standard
    // error, never into the audio.
    console_ = consoleFile_            ? consoleFile_.get()
               : WavToStandardOutput() ? stderr
                                       : hostOutput_.get();
    if (!options_.log.empty()) {
        logFile_.reset(OpenOutputStream(options_.log, &error));
        if (!logFile_) {
            Say("duoslot-host: --log: %s\n", error.c_str());
            return kExitWriteFailed;
        }
    }
    // The WAV file and the audio device of --play. From the WAV's temporary
    // on, a stop signal waits for the run, which ends at once and deals with
    // the file; a WAV that is a pipe has no temporary, and opening it waits
    // for a reader, which one signal must still end.
    AudioOptions audio = options_.audio;
    audio.seconds = options_.seconds;
    if (WavToStandardOutput()) {
        if (!hostOutput_) {
            Say("duoslot-host: --wav: the standard output cannot be written\n");
            return kExitWriteFailed;
        }
        audio.wav = "standard output";
        audio.wavFd = fileno(hostOutput_.get());
    }
    struct stat wav;
    const std::string& wavPath = options_.audio.wav;
    if (!wavPath.empty() && (stat(wavPath.c_str(), &wav) != 0 || S_ISREG(wav.st_mode)))
        HoldStopSignals();
    bool opened = audio_.Open(audio, &error);
    HoldStopSignals();
    if (!opened) {
        Say("duoslot-host: %s\n", error.c_str());
        return kExitWriteFailed;
    }
    if (options_.window) {
        screenWindow_ = std::make_unique<ScreenWindow>();
        if (!screenWindow_->Open("duoslot-host", &error)) {
            Say("duoslot-host: --window: %s\n", error.c_str());
            return kExitWriteFailed;
        }
    }
    return kGoOn;
}

// The module prints its trace lines on the process's standard output, so
// descriptor 1 becomes the trace's (or /dev/null) and the host keeps a copy
// of its own standard output for the console.
int HostRun::RedirectTrace() {
    std::fflush(stdout);
    int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own >= 0) {
        hostOutput_.reset(fdopen(own, "w"));
        if (!hostOutput_) close(own);
    }
    int trace;
    if (options_.trace == "-") {
        trace = dup(STDERR_FILENO);
    } else if (options_.trace.empty()) {
        trace = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
        trace = files::OpenStream(options_.trace.c_str());
        if (trace < 0) {
            Say("duoslot-host: --trace: %s: %s\n", options_.trace.c_str(), std::strerror(errno));
            return kExitWriteFailed;
        }
    }
    if (trace < 0 || dup2(trace, STDOUT_FILENO) < 0) {
        Say("duoslot-host: cannot redirect the module's trace lines: %s\n", std::strerror(errno));
        if (trace >= 0) close(trace);
        return kExitWriteFailed;
    }
    close(trace);
    return kGoOn;
}

int HostRun::StartInstance() {
    // A cartridge chosen here (--cartridge, the demo) goes in through the
    // chooser as a user's choice; the saved one is not handed to the module,
    // whose chooser would otherwise load it first: an alert for a file the
    // user did not ask for, or the same file loaded twice.
    ToolTypes given = settings_;
    if (!choice_.empty()) {
        char* none[] = {nullptr};
        given.TakeFromModule(none);
    }
    record_ = module_->CreatePlugin(given.List(), &mutex_);
    if (record_ == nullptr) {
        Say("duoslot-host: the module could not create its instance\n");
        return kExitUsage;
    }
    module_->ActivatePlugin(record_, true);
    module_->Reset(record_);

    // The view is added without the host's mutex: attaching it may eject,
    // and an eject takes the mutex.
    view_ = Header(record_)->prefsView;
    window_ = new BWindow("Duoslot preferences");
    window_->Run();
    window_->AddChild(view_);
    standin::Sync(window_);  // the chooser's resent CARTRIDGE, if any
    if (!choice_.empty()) {
        PopASL* chooser = FindView<PopASL>(view_);
        MutexTurns::Wanted turn(&turns_);
        chooser->Choose(choice_.c_str());  // a user's choice, on the window thread
        standin::Sync(window_);
    }
    cartridge_ = InsertedCartridge(*module_, record_, &mutex_);
    loadAlerts_ = standin::Alerts().size();

    bus_ = std::make_unique<ModuleBus>(*module_, record_, &audio_, options_.cursorEveryFrame);
    MakeMachine();
    // The module's trace lines on standard error, and the debugger's talk
    // there, would cut through the progress line.
    progress_ = std::make_unique<Progress>(stderr, options_.seconds);
    if (options_.trace == "-" || options_.debug) progress_->Clear();
    machine_->SetConsoleSink(progress_->Console(console_));
    return kGoOn;
}

// The machine's bus is chosen here, once. Without the log, the debugger, the
// screen and the expansion RAM dump the machine is made for the module's bus
// and calls it directly; the screen and the dump alone put final buses in
// front of it that only watch the OUTs, called directly too.
void HostRun::MakeMachine() {
    // The debugger's screenshot draws the screen at any stop.
    if (DrawsScreen() || options_.debug) {
        screen_ = std::make_unique<Screen>();
        screenBus_ = std::make_unique<ScreenBus>(bus_.get(), screen_.get());
    }
    MachineBus* inner = bus_.get();
    if (screenBus_) inner = screenBus_.get();
    if (logFile_ || options_.debug) {
        busLog_ = std::make_unique<BusLog>(inner, logFile_.get());
        latches_ = &busLog_->Latches();
        if (options_.debug) {
            debugger_ = std::make_unique<Debugger>(
                busLog_.get(), bus_.get(), symbols_, stderr,
                [this](const std::string& path, std::string* error) {
                    return WriteScreenshot(*screen_, machine_->Ram(), path, error);
                });
            machine_ = std::make_unique<Machine>(debugger_.get());
            debugger_->Attach(machine_.get());
        } else {
            machine_ = std::make_unique<Machine>(busLog_.get());
        }
        busLog_->Attach(machine_.get());
    } else if (!options_.dumpExpansionRam.empty()) {
        if (screenBus_)
            MakeLatchingMachine(screenBus_.get());
        else
            MakeLatchingMachine(bus_.get());
    } else if (screenBus_) {
        machine_ = std::make_unique<Machine>(screenBus_.get(), BusClass<ScreenBus>());
    } else {
        machine_ = std::make_unique<Machine>(bus_.get(), BusClass<ModuleBus>());
    }
}

template <class Inner>
void HostRun::MakeLatchingMachine(Inner* inner) {
    auto bus = std::make_unique<LatchingBus<Inner>>(inner);
    latches_ = &bus->Latches();
    machine_ = std::make_unique<Machine>(bus.get(), BusClass<LatchingBus<Inner>>());
    latchingBus_ = std::move(bus);
}

void HostRun::Run() {
    if (options_.debug) BreakOnInterrupt();
    ArmStopSignals();  // a stop held back during the start ends the run at once
    auto began = std::chrono::steady_clock::now();
    progress_->Begin();
    if (!cartridge_.empty()) {
        uint64_t limit = uint64_t(options_.seconds * kClockHz);
        std::thread emulation([this, limit] {
            end_ = Emulate(limit);
            if (screenWindow_) screenWindow_->Stop();
        });
        // SDL's video stays on the thread that opened it.
        if (screenWindow_) screenWindow_->Serve();
        emulation.join();
    }
    wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    progress_->Clear();
    if (screenWindow_) screenWindow_->Close();
}

RunEnd HostRun::Emulate(uint64_t limit) {
    constexpr uint64_t kFrameTStates = kClockHz / kFrameHz;
    uint64_t nextFrame = kFrameTStates;
    for (;;) {
        if (StopSignal() != 0) return RunEnd::kSignal;
        if (screenWindow_ && screenWindow_->Closed()) return RunEnd::kWindowClosed;
        {
            MutexGuard lock(&mutex_);
            // The prompt waits under the mutex too: nothing else needs it
            // while the run lasts, and its reads are emulation calls.
            if (debugger_ && !debugger_->Continue())
                return StopSignal() != 0 ? RunEnd::kSignal : RunEnd::kQuit;
            uint64_t now = machine_->TStates();
            uint64_t left = limit - now;
            // The window takes the screen as each frame ends.
            if (screenWindow_) left = std::min(left, nextFrame > now ? nextFrame - now : 1);
            machine_->Run(left < kBatchTStates ? uint32_t(left) : kBatchTStates);
            if (screenWindow_ && machine_->TStates() >= nextFrame) {
                screenWindow_->Offer(*screen_, machine_->Ram());
                nextFrame = (machine_->TStates() / kFrameTStates + 1) * kFrameTStates;
            }
            if (bus_->TakeSignals() & kSignalCartridgeChange) {
                module_->Reset(record_);
                machine_->Reset();
            }
            if (machine_->Ended()) return RunEnd::kProgramEnded;
            if (machine_->TStates() >= limit) return RunEnd::kTimeLimit;
        }
        audio_.Pace(
            machine_->Seconds());  // --play and --realtime: keeps to the device or the clock
        progress_->Update(machine_->Seconds());
        turns_.LetWaitersIn();
    }
}

int HostRun::Report() {
    SaveSettings();
    DumpExpansionRam();
    EjectAndDelete();
    CloseOutputs();
    PrintSummary();
    return ExitStatus();
}

void HostRun::Failed(const char* what, const std::string& error) {
    Failed(std::string(what) + ": " + error);
}

void HostRun::Failed(const std::string& message) {
    Say("duoslot-host: %s\n", message.c_str());
    writeFailed_ = true;
}

// Taken while the cartridge is still in, so that the next start finds it.
void HostRun::SaveSettings() {
    Pool pool;
    char** list;
    {
        MutexGuard lock(&mutex_);
        list = module_->GetPrefsPlugin(record_, &pool);
    }
    std::string error;
    if (list == nullptr) {
        Failed("cannot save the settings", "the module gave none");
        return;
    }
    // Only the CARTRIDGE lines are the module's; the user's other lines stay
    // as they stand.
    settings_.TakeFromModule(list);
    if (!MakeFolders(std::filesystem::path(settingsPath_).parent_path(), &error) ||
        !settings_.Save(settingsPath_, &error))
        Failed("cannot save the settings", error);
}

// Read while the cartridge is still in: without one the expansion maps
// nothing, its RAM included.
void HostRun::DumpExpansionRam() {
    if (options_.dumpExpansionRam.empty()) return;
    if (cartridge_.empty()) {
        Failed("--dump-expansion-ram", options_.dumpExpansionRam +
                                           ": no cartridge went in, and without one the "
                                           "expansion RAM cannot be reached");
        return;
    }
    std::vector<uint8_t> ram;
    {
        MutexGuard lock(&mutex_);
        ram = ReadExpansionRam(bus_.get(), *latches_);
    }
    std::string error;
    if (!WriteFile(options_.dumpExpansionRam, ram.data(), ram.size(), true, &error))
        Failed("--dump-expansion-ram", error);
}

// A modified extended image is saved here; every alert from now on is the
// eject's, a failed save.
void HostRun::EjectAndDelete() {
    if (options_.eject) {
        BButton* eject = FindView<BButton>(view_);
        MutexTurns::Wanted turn(&turns_);
        eject->Click();
        standin::Sync(window_);
    }
    window_->RemoveChild(view_);
    window_->Quit();
    module_->DeletePlugin(record_);
    record_ = nullptr;
    delete view_;
    view_ = nullptr;
    ejectAlerts_ = standin::Alerts().size() - loadAlerts_;
}

// Every output of the run is finished here, however the run ended.
void HostRun::CloseOutputs() {
    std::string error;
    if (!audio_.Finish(&error)) Failed(error);  // it names --wav or --play
    if (!options_.screenshot.empty()) {
        screenshotWritten_ =
            WriteScreenshot(*screen_, machine_->Ram(), options_.screenshot, &error);
        if (!screenshotWritten_) Failed("--screenshot", error);
    }
    if (!options_.dumpRam.empty() &&
        !WriteFile(options_.dumpRam, machine_->Ram(), kRamSize, true, &error))
        Failed("--dump-ram", error);
    if (consoleFile_) {
        bool ok = !machine_->ConsoleFailed() && !progress_->ConsoleFailed() &&
                  std::fflush(consoleFile_.get()) == 0 && !std::ferror(consoleFile_.get());
        if (std::fclose(consoleFile_.release()) != 0) ok = false;
        if (!ok) Failed("--console", options_.console + ": writing the console text failed");
    } else if (console_ != nullptr) {
        // Text without a last line feed would put the summary on its line.
        // The console's stream: with --wav - standard error, not the audio.
        if (machine_->ConsoleMidLine() && isatty(fileno(console_))) std::fputc('\n', console_);
        std::fflush(console_);  // a standard output that went away is no failure
    }
    // One error for the log, whether its last lines or its close failed.
    bool logged = !busLog_ || busLog_->Finish(EndText().c_str());
    if (!logged) Failed("--log", options_.log + ": writing the bus log failed");
    if (logFile_ && std::fclose(logFile_.release()) != 0 && logged)
        Failed("--log", options_.log + ": " + std::strerror(errno));
    bool traced = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!traced && !options_.trace.empty() && options_.trace != "-")
        Failed("--trace", options_.trace + ": writing the trace lines failed");
}

std::string HostRun::EndText() const {
    switch (end_) {
        case RunEnd::kProgramEnded:
            return "the program ended";
        case RunEnd::kTimeLimit:
            return "time limit reached";
        case RunEnd::kSignal:
            return std::string("stopped by ") + SignalName(StopSignal());
        case RunEnd::kQuit:
            return "quit in the debugger";
        case RunEnd::kWindowClosed:
            return "the window was closed";
        case RunEnd::kNotRun:
            break;
    }
    return "nothing ran, as no cartridge went in";
}

void HostRun::PrintSummary() {
    double emulated = machine_->Seconds();
    Say("duoslot-host: cartridge: %s\n", cartridge_.empty() ? "none" : cartridge_.c_str());
    Say("duoslot-host: emulated %.3f s in %.3f s (%.1fx real time): %s\n", emulated, wall_,
        wall_ > 0 ? emulated / wall_ : 0.0, EndText().c_str());
    if (end_ == RunEnd::kTimeLimit || end_ == RunEnd::kSignal || end_ == RunEnd::kQuit ||
        end_ == RunEnd::kWindowClosed) {
        Registers r = machine_->GetRegisters();
        Say("duoslot-host: Z80: PC=&%04X SP=&%04X AF=&%04X BC=&%04X DE=&%04X HL=&%04X IX=&%04X "
            "IY=&%04X AF'=&%04X BC'=&%04X DE'=&%04X HL'=&%04X I=&%02X R=&%02X IM %u, interrupts "
            "%s%s\n",
            r.pc, r.sp, r.af, r.bc, r.de, r.hl, r.ix, r.iy, r.af2, r.bc2, r.de2, r.hl2, r.i, r.r,
            r.im, r.iff1 ? "enabled" : "disabled", r.halted ? ", halted" : "");
    }
    Say("duoslot-host: signals: cartridge change (0x08) %llu, cursor (0x02) %llu\n",
        (unsigned long long)bus_->CartridgeChanges(), (unsigned long long)bus_->Cursors());
    if (std::string line = audio_.Summary(); !line.empty()) Say("duoslot-host: %s\n", line.c_str());
    if (screen_) {
        Say("duoslot-host: screen: mode %u, %u x %u characters of %u scan lines", screen_->Mode(),
            screen_->Characters(), unsigned(screen_->Register(6) & 0x7F),
            unsigned((screen_->Register(9) & 0x1F) + 1));
        if (screenshotWritten_) Say(", written to %s", options_.screenshot.c_str());
        if (screenWindow_)
            Say(", %llu frames shown in the window", (unsigned long long)screenWindow_->Shown());
        Say("\n");
    }
    for (const standin::SeenAlert& alert : standin::Alerts())
        Say("duoslot-host: alert: %s: %s\n", AsShown(alert.title).c_str(),
            AsShown(alert.text).c_str());
    const char* saved = FindCartridgeToolType(settings_.List());
    std::string tried = !choice_.empty() ? choice_ : saved != nullptr ? saved : "";
    if (cartridge_.empty() && !tried.empty())
        Say("duoslot-host: cprtool info %s tells why the file does not load\n",
            ShellWord(tried).c_str());
}

int HostRun::ExitStatus() const {
    if (int signal = StopSignal()) return kExitSignal + signal;
    if (writeFailed_ || ejectAlerts_ > 0) return kExitWriteFailed;
    if (cartridge_.empty()) return kExitNoCartridge;
    if (options_.expectHalt && end_ == RunEnd::kTimeLimit) return kExitNoHalt;
    return kExitOk;
}

}  // namespace

int RunHost(const HostOptions& options) {
    KeepStandardDescriptors();
    CatchStopSignals();
    HostRun run(options);
    int status = run.SetUp();
    if (status != HostRun::kGoOn) return status;
    run.Run();
    return run.Report();
}

}  // namespace machine
