#include "host/machine/Host.h"

#include <Button.h>
#include <StandIn.h>
#include <View.h>
#include <Window.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "files/SafeWrite.h"
#include "host/Module.h"
#include "host/Pool.h"
#include "host/ToolTypes.h"
#include "host/machine/Machine.h"
#include "host/machine/ModuleBus.h"
#include "hostapi/HostServices.h"

extern "C" const unsigned char duoslot_demo_start[];
extern "C" const unsigned char duoslot_demo_end[];

namespace machine {

namespace {

// The module's emulation calls are made under the host's mutex in batches of
// this many T-states; between batches the window thread can take the mutex
// for a cartridge change.
constexpr uint32_t kBatchTStates = 4096;
// A glibc mutex is not fair: the emulation thread would take it again
// before a woken waiter runs. Every so many batches it stays away briefly.
constexpr uint32_t kBatchesPerPause = 256;
constexpr auto kPause = std::chrono::microseconds(50);

const char kSettingsFile[] = "duoslot-host.settings";
const char kDemoFile[] = "demo.xpr";

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string Home() {
    return EnvOr("HOME", ".");
}

bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Whole files go through the safe-write helper; direct: a path that names
// no regular file (a pipe, /dev/stdout) is written as it is.
bool WriteFile(const std::string& path, const void* data, size_t size, bool direct,
               std::string* error) {
    if (files::WriteFileSafely(path.c_str(), data, size, direct)) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
}

// The escape byte starts the platform's text formatting sequences, and
// "\ec" written raw to a terminal would reset it.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\x1b')
            out += "\\e";
        else if (c == '\n')
            out += "\n         ";
        else
            out += c;
    }
    return out;
}

template <class T>
T* FindView(BView* view) {
    if (view == nullptr) return nullptr;
    if (auto* found = dynamic_cast<T*>(view)) return found;
    for (int32 i = 0; i < view->CountChildren(); ++i)
        if (T* found = FindView<T>(view->ChildAt(i))) return found;
    return nullptr;
}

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
    const char* path = CartridgeValue(module.GetPrefsPlugin(record, &pool));
    return path != nullptr ? std::string(path) : std::string();
}

}  // namespace

std::string DataFolder() {
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/duoslot";
}

std::string DefaultSettingsPath() {
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/duoslot/" + kSettingsFile;
}

std::string DefaultModulePath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string beside = FolderOf(self) + "/Duoslot.cardbay";
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
#ifdef DUOSLOT_MODULE_PATH
    return DUOSLOT_MODULE_PATH;
#else
    return "Duoslot.cardbay";
#endif
}

bool InstallDemo(std::string* path, std::string* error) {
    std::string folder = DataFolder();
    *path = folder + "/" + kDemoFile;
    if (access(path->c_str(), F_OK) == 0) return true;
    if (!MakeFolders(folder, error)) return false;
    return WriteFile(*path, duoslot_demo_start, size_t(duoslot_demo_end - duoslot_demo_start),
                     false, error);
}

int RunHost(const HostOptions& options) {
    std::string modulePath = options.module.empty() ? DefaultModulePath() : options.module;
    std::string settingsPath = options.settings.empty() ? DefaultSettingsPath() : options.settings;
    std::string error;

    Module module;
    if (!OpenModule(modulePath.c_str(), &module, &error)) {
        std::fprintf(stderr, "duoslot-host: cannot load the module %s: %s\n", modulePath.c_str(),
                     error.c_str());
        return kExitUsage;
    }

    ToolTypes settings;
    if (!settings.Load(settingsPath, &error)) {
        std::fprintf(stderr, "duoslot-host: cannot read the settings %s: %s\n",
                     settingsPath.c_str(), error.c_str());
        CloseModule(&module);
        return kExitUsage;
    }

    // Without a choice on the command line the chooser resends the saved
    // cartridge by itself; without a saved one the demo goes in.
    std::string choice = options.cartridge;
    // A file panel hands over full paths; the setting saved from a relative
    // one would name another file, or none, at a start in another folder.
    if (!choice.empty() && choice.front() != '/') {
        std::error_code ignored;
        std::filesystem::path full = std::filesystem::absolute(choice, ignored).lexically_normal();
        if (!full.empty()) choice = full.string();
    }
    bool saved = CartridgeValue(settings.List()) != nullptr;
    if ((options.demo || (choice.empty() && !saved)) && !InstallDemo(&choice, &error)) {
        std::fprintf(stderr, "duoslot-host: cannot install the demo cartridge: %s\n",
                     error.c_str());
        CloseModule(&module);
        return kExitNoCartridge;
    }

    FILE* console = stderr;
    std::unique_ptr<FILE, int (*)(FILE*)> consoleFile(nullptr, std::fclose);
    if (!options.console.empty()) {
        // A stream: created exclusively when new, written directly when it
        // is a pipe or a terminal.
        int fd = files::OpenStream(options.console.c_str());
        consoleFile.reset(fd >= 0 ? fdopen(fd, "w") : nullptr);
        if (!consoleFile) {
            if (fd >= 0) close(fd);
            std::fprintf(stderr, "duoslot-host: %s: %s\n", options.console.c_str(),
                         std::strerror(errno));
            CloseModule(&module);
            return kExitUsage;
        }
        console = consoleFile.get();
    }
    AudioOutput audio;
    if (!audio.Open(options.audio, &error)) {
        std::fprintf(stderr, "duoslot-host: %s\n", error.c_str());
        CloseModule(&module);
        return kExitUsage;
    }

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    PluginData* record = module.CreatePlugin(settings.List(), &mutex);
    if (record == nullptr) {
        std::fprintf(stderr, "duoslot-host: the module could not create its instance\n");
        CloseModule(&module);
        return kExitUsage;
    }
    module.ActivatePlugin(record, true);
    module.Reset(record);

    BView* view = Header(record)->prefsView;
    auto* window = new BWindow("Duoslot preferences");
    window->Run();
    // The box attaches on this thread and its attach takes the mutex: this
    // thread must not hold it here.
    window->AddChild(view);
    standin::Sync(window);  // the chooser's resent CARTRIDGE, if any
    if (!choice.empty()) {
        PopASL* chooser = FindView<PopASL>(view);
        chooser->Choose(choice.c_str());  // a user's choice, on the window thread
        standin::Sync(window);
    }

    std::string cartridge = InsertedCartridge(module, record, &mutex);
    int status = cartridge.empty() ? kExitNoCartridge : kExitOk;

    ModuleBus bus(module, record, &audio, options.cursorEveryFrame);
    auto machine = std::make_unique<Machine>(&bus);
    machine->SetConsoleSink(console);
    auto began = std::chrono::steady_clock::now();
    if (status == kExitOk) {
        uint64_t limit = uint64_t(options.seconds * kClockHz);
        std::thread emulation([&] {
            uint32_t batches = 0;
            for (;;) {
                bool done;
                {
                    MutexGuard lock(&mutex);
                    uint64_t left = limit - machine->TStates();
                    machine->Run(left < kBatchTStates ? uint32_t(left) : kBatchTStates);
                    if (bus.TakeSignals() & kSignalCartridgeChange) {
                        module.Reset(record);
                        machine->Reset();
                    }
                    done = machine->Ended() || machine->TStates() >= limit;
                }
                if (done) break;
                audio.Pace();
                if (++batches % kBatchesPerPause == 0)
                    std::this_thread::sleep_for(kPause);
                else
                    sched_yield();
            }
        });
        emulation.join();
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // The settings are taken while the cartridge is still in, so that the
    // next start finds it.
    {
        Pool pool;
        char** list;
        {
            MutexGuard lock(&mutex);
            list = module.GetPrefsPlugin(record, &pool);
        }
        std::string folder = FolderOf(settingsPath);
        if (list == nullptr) {
            std::fprintf(stderr, "duoslot-host: the module gave no settings to save\n");
        } else {
            // Only the CARTRIDGE lines are the module's; the user's other
            // lines stay as they stand.
            settings.TakeFromModule(list);
            if (!MakeFolders(folder, &error) || !settings.Save(settingsPath, &error))
                std::fprintf(stderr, "duoslot-host: cannot save the settings: %s\n", error.c_str());
        }
    }
    if (options.eject) {
        BButton* eject = FindView<BButton>(view);
        eject->Click();
        standin::Sync(window);
    }
    window->RemoveChild(view);
    window->Quit();
    module.DeletePlugin(record);  // saves a modified extended image
    delete view;

    if (!audio.Finish(&error)) {
        std::fprintf(stderr, "duoslot-host: %s\n", error.c_str());
        if (status == kExitOk) status = kExitUsage;
    }
    if (!options.dumpRam.empty() &&
        !WriteFile(options.dumpRam, machine->Ram(), kRamSize, true, &error)) {
        std::fprintf(stderr, "duoslot-host: %s\n", error.c_str());
        if (status == kExitOk) status = kExitUsage;
    }
    if (consoleFile) std::fflush(consoleFile.get());
    if (!machine->Console().empty() && machine->Console().back() != '\n' && console == stderr)
        std::fputc('\n', stderr);

    double emulated = machine->Seconds();
    std::fprintf(stderr, "duoslot-host: cartridge: %s\n",
                 cartridge.empty() ? "none" : cartridge.c_str());
    std::fprintf(stderr, "duoslot-host: emulated %.3f s in %.3f s (%.1fx real time)%s\n", emulated,
                 wall, wall > 0 ? emulated / wall : 0.0,
                 machine->Ended() ? ", the program ended" : "");
    std::fprintf(stderr,
                 "duoslot-host: signals: cartridge change (0x08) %llu, cursor (0x02) %llu\n",
                 (unsigned long long)bus.CartridgeChanges(), (unsigned long long)bus.Cursors());
    if (std::string line = audio.Summary(); !line.empty())
        std::fprintf(stderr, "duoslot-host: %s\n", line.c_str());
    for (const standin::SeenAlert& alert : standin::Alerts())
        std::fprintf(stderr, "duoslot-host: alert: %s: %s\n", Printable(alert.title).c_str(),
                     Printable(alert.text).c_str());
    machine.reset();
    CloseModule(&module);
    return status;
}

}  // namespace machine
