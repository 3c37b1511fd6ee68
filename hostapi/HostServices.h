// What the module needs of the host emulator that loads it, beyond the
// entry points (core/entrypoints.def) and the record header
// (core/PluginHeader.h). The module resolves AllocPooled and PopASL's
// members from the host process when it is loaded, as it does the kits.
//
// The host's side of the bargain:
//  - Loading: Duoslot.cardbay is an add-on (load_add_on on Haiku, dlopen
//    elsewhere) whose NEEDED list names only the C library (libroot on
//    Haiku) and libgcc_s. The kits, the C++ runtime, AllocPooled and PopASL
//    must already be in the process: the host links them and exports them.
//  - Tool types: CreatePlugin reads a null-terminated array of "key=value"
//    strings (or null) during the call only.
//  - The mutex given to CreatePlugin: an initialised pthread_mutex_t that
//    outlives the instance. The module locks it around every cartridge
//    change it makes from its view; ReadMem, WriteMem, Emulate and
//    GetPrefsPlugin read the cartridge without a lock, so the host calls
//    them only while it holds the same mutex.
//  - The signal word given to Emulate: the module only ever sets bits in it
//    (0x08 a cartridge change, 0x02 a cursor event).
//  - Placing the view: the kits run AttachedToWindow on the thread that
//    calls AddChild, with the window locked (Haiku's BView::AddChild does
//    so, whichever thread calls it). The view's attach ejects the inserted
//    cartridge, which takes the host's mutex: the host must add the view
//    from a thread that does not hold that mutex, or the thread waits on
//    itself.
//  - PopASL below is the host's own class, and the module creates it with
//    new: sizeof(PopASL) and the placement of its bases and members are
//    compiled into the module. This declaration must therefore be the
//    host's own, byte for byte in layout, virtual functions included. It is
//    written for this project's reference host (host/PopASL.cpp), which
//    keeps to it; another host can't be checked against it here, so a host
//    ships the header that the module is to be built against, and a module
//    built against one host's header is for that host alone.
#ifndef DUOSLOT_HOSTAPI_HOST_SERVICES_H
#define DUOSLOT_HOSTAPI_HOST_SERVICES_H

#include <FilePanel.h>
#include <Invoker.h>
#include <SupportDefs.h>
#include <View.h>

#include <atomic>
#include <string>

#pragma GCC visibility push(default)

// size bytes from the host's pool, or null; released with the pool.
extern "C" void* AllocPooled(void* pool, uint32 size);

// The code of the message that a chosen file sends: the preferences view
// gives its chooser a message of this code, and a chooser without a message
// of its own sends one. The four characters 'CART', as the kits' codes are,
// spelt out so that no includer need allow multi-character constants.
constexpr uint32 kMsgCartridge = uint32('C') << 24 | uint32('A') << 16 | uint32('R') << 8 | 'T';

// The host's file chooser: a label, a path field and a button that opens a
// file panel. A chosen file sends the chooser's message to its target with
// the path in the string field "Name".
class PopASL : public BView, public BInvoker {
public:
    PopASL(uint32 id, const char* label, const char* path, const char* name, const char* pattern,
           const char* help, file_panel_mode mode, bool showButton, int lines);
    ~PopASL() override;

    // With a target and an initial path, the first attach sends a copy of
    // the message with the initial path in "Name", once, posted so that it
    // arrives after the attach. The path field is left as it is.
    void AttachedToWindow() override;

    // Sets the text of the path field (null: empty).
    void SetPath(const char* path);
    // The text of the path field; safe from any thread, and the pointer
    // stays valid for the life of the process.
    const char* Path() const;
    const char* Label() const;
    const char* Pattern() const;
    const char* Help() const;
    const char* InitialPath() const;

    // What a user's choice of a file does: the path field shows it and a
    // copy of the message goes to the target with the path in "Name". The
    // choice happens on the window's thread; called from another thread it
    // returns once the target has handled the message.
    void Choose(const char* path);

private:
    uint32 fId;
    std::string fLabel;
    std::atomic<const char*> fPath;
    std::string fInitialPath;
    bool fHasInitialPath;
    bool fInitialSent;
    std::string fPattern;
    std::string fHelp;
    file_panel_mode fMode;
    bool fShowButton;
    int fLines;
};

#pragma GCC visibility pop

#endif
