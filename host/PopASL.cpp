#include <Message.h>

#include <StandIn.h>

#include <mutex>
#include <set>

#include "hostapi/HostServices.h"

namespace {

// The path field is read from any thread while the window's thread sets it.
// Each distinct text is kept once for the life of the process, so a pointer
// from Path() never dangles whatever the field shows later.
const char* Intern(const char* text) {
    static std::mutex mutex;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text != nullptr ? text : "").first->c_str();
}

}  // namespace

PopASL::PopASL(uint32 id, const char* label, const char* path, const char* name,
               const char* pattern, const char* help, file_panel_mode mode, bool showButton,
               int lines)
    : BView(name, B_WILL_DRAW | B_NAVIGABLE),
      BInvoker(),
      fId(id),
      fLabel(label != nullptr ? label : ""),
      fPath(Intern(path)),
      fInitialPath(path != nullptr ? path : ""),
      fHasInitialPath(path != nullptr),
      fInitialSent(false),
      fPattern(pattern != nullptr ? pattern : ""),
      fHelp(help != nullptr ? help : ""),
      fMode(mode),
      fShowButton(showButton),
      fLines(lines) {}

PopASL::~PopASL() = default;

void PopASL::AttachedToWindow() {
    BView::AttachedToWindow();
    BLooper* looper = nullptr;
    Target(&looper);
    if (!fHasInitialPath || fInitialSent || looper == nullptr) return;
    fInitialSent = true;
    // Without a message of its own the chooser says what a choice says.
    BMessage message(Message() != nullptr ? *Message() : BMessage(kMsgCartridge));
    message.AddString("Name", fInitialPath.c_str());
    Invoke(&message);
}

void PopASL::SetPath(const char* path) {
    fPath = Intern(path);
}

const char* PopASL::Path() const {
    return fPath.load();
}

const char* PopASL::Label() const {
    return fLabel.c_str();
}

const char* PopASL::Pattern() const {
    return fPattern.c_str();
}

const char* PopASL::Help() const {
    return fHelp.c_str();
}

const char* PopASL::InitialPath() const {
    return fHasInitialPath ? fInitialPath.c_str() : nullptr;
}

void PopASL::Choose(const char* path) {
    std::string chosen = path != nullptr ? path : "";
    standin::UserAction(this, this, [this, &chosen] {
        SetPath(chosen.c_str());
        if (Message() == nullptr) return;
        BMessage message(*Message());
        message.AddString("Name", chosen.c_str());
        Invoke(&message);
    });
}
