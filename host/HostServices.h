// What the host emulator provides to the modules it loads. The module
// resolves these symbols from the host process when it is loaded.
#ifndef DUOSLOT_HOST_SERVICES_H
#define DUOSLOT_HOST_SERVICES_H

#include <FilePanel.h>
#include <Invoker.h>
#include <SupportDefs.h>
#include <View.h>

#include <atomic>
#include <string>

#pragma GCC visibility push(default)

// size bytes from the host's pool, or null; released with the pool.
extern "C" void* AllocPooled(void* pool, uint32 size);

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
