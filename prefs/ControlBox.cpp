#include "prefs/ControlBox.h"

#include <Alert.h>
#include <Button.h>
#include <GroupLayout.h>
#include <GroupView.h>
#include <Message.h>
#include <String.h>
#include <TextView.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cartridge/CPR.h"
#include "core/cardbay.h"
#include "hostapi/HostServices.h"
#include "prefs/haiku.h"

namespace {

// The messages the box handles: kMsgCartridge (HostServices.h) from the
// chooser, with the chosen path in "Name", and this one.
enum : uint32 {
    kMsgEject = 'EJCT',  // from the eject button
};

// What the chooser shows when no cartridge file is chosen.
const char kNoCartridgePath[] = "Cartridges/";

// Both warnings' texts begin with the escape byte and c, which ask for the
// text to be centred. BAlert knows no such codes (its text view would draw
// both bytes), so the box takes them off and centres the text view instead;
// the texts and the catalogues keep them.
const char kCentreCode[] =
    "\x1B"
    "c";
constexpr size_t kCentreCodeLength = sizeof kCentreCode - 1;

// Modal and synchronous: the caller holds the host's mutex meanwhile, so
// the emulation waits until the user has read the warning.
void Warn(int formatText, const char* path) {
    const char* format = GetString(formatText);
    // From the format, not the result: a path never centres anything.
    bool centred = strncmp(format, kCentreCode, kCentreCodeLength) == 0;
    BString text;
    // The path goes in as an argument only, so a "%" in it is printed as is.
    text.SetToFormat(centred ? format + kCentreCodeLength : format, path);
    BAlert* alert = new BAlert(GetString(kTextName), text.String(), GetString(kTextOk), nullptr,
                               nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    if (centred) alert->TextView()->SetAlignment(B_ALIGN_CENTER);
    alert->Go();
}

// A save cut short left a complete copy of the image it was writing: the
// user decides what becomes of it and of the file.
void WarnOfRecoveryCopy(const char* path) {
    char* copy = FindRecoveryCopyCPR(path);
    if (copy == nullptr) return;
    Warn(kTextRecoveryCopy, copy);
    free(copy);
}

// Adds view to group's layout, which then owns it. A layout that cannot
// take it gives null (the platform's allocations do not throw): the view is
// then deleted here, and the box's construction fails.
template <class View>
View* AddToLayout(BGroupView* group, std::unique_ptr<View> view) {
    if (group->GroupLayout()->AddView(view.get()) == nullptr) throw std::bad_alloc();
    return view.release();
}

}  // namespace

ControlBox::ControlBox(PluginData* data, const char* initialPath)
    : BBox("control box", B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS, B_FANCY_BORDER, nullptr),
      chooser(nullptr),
      ejectButton(nullptr),
      pluginData(data) {
    SetLabel(GetString(kTextPreferences));

    // Each part is held here until the view tree has taken it; an allocation
    // that fails later unwinds through BBox's destructor, which deletes what
    // the tree holds and nothing else.
    std::unique_ptr<BGroupView> groupPart(new BGroupView(B_HORIZONTAL, B_USE_DEFAULT_SPACING));
    AddChild(groupPart.get(), nullptr);
    if (groupPart->Parent() != this) throw std::bad_alloc();
    BGroupView* group = groupPart.release();
    group->GroupLayout()->SetInsets(B_USE_DEFAULT_SPACING);

    chooser =
        AddToLayout(group, std::make_unique<PopASL>(
                               0, GetString(kTextChooserLabel), initialPath, "cartridge",
                               "#?.(cpr|xpr)", GetString(kTextChooserHelp), B_OPEN_PANEL, true, 1));

    // The message goes to the button once the button exists: had its
    // construction failed part-way, whether the message was already the
    // button's to delete could not be known.
    auto button = std::make_unique<BButton>("eject", GetString(kTextEject), nullptr,
                                            B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE);
    button->SetMessage(new BMessage(kMsgEject));
    ejectButton = AddToLayout(group, std::move(button));

    chooser->SetMessage(new BMessage(kMsgCartridge));
}

// The group view, the chooser and the button go with the view tree; the
// record and its cartridge are not the box's.
ControlBox::~ControlBox() = default;

void ControlBox::MessageReceived(BMessage* message) {
    switch (message->what) {
        case kMsgCartridge: {
            const char* name = nullptr;
            if (message->FindString("Name", &name) != B_OK || name == nullptr) name = "";
            // A copy: the message may go away while the load waits on an alert.
            BString path(name);
            LoadCartridge(path.String());
            break;
        }
        case kMsgEject:
            LoadCartridge(nullptr);
            break;
        default:
            BBox::MessageReceived(message);
    }
}

void ControlBox::AttachedToWindow() {
    BBox::AttachedToWindow();
    LoadCartridge(nullptr);
    chooser->SetTarget(this, nullptr);
    ejectButton->SetTarget(this, nullptr);
}

void ControlBox::LoadCartridge(const char* path) {
    pthread_mutex_lock(pluginData->mutex);
    if (path != nullptr) {
        ejectCartridge(pluginData);
        pluginData->cartridge = LoadCPR(path);
        if (pluginData->cartridge == nullptr) {
            Warn(kTextLoadFailed, path);
            chooser->SetPath(kNoCartridgePath);
        }
        WarnOfRecoveryCopy(path);
        // Also on a failed load: the cartridge that was in is gone.
        pluginData->cartridgeChanged = 1;
    } else {
        if (pluginData->cartridge != nullptr) {
            ejectCartridge(pluginData);
            pluginData->cartridge = nullptr;
            pluginData->cartridgeChanged = 1;
        }
        chooser->SetPath(kNoCartridgePath);
    }
    pthread_mutex_unlock(pluginData->mutex);
}

void ejectCartridge(PluginData* data) {
    CartridgeImageData* cartridge = data->cartridge;
    if (cartridge == nullptr) return;
    if (cartridge->modified && !SaveCPR(cartridge)) Warn(kTextSaveFailed, cartridge->path);
    if (cartridge->recoveryCopy != nullptr) Warn(kTextRecoveryCopy, cartridge->recoveryCopy);
    // Freed after a failed save too: the changes are then lost, unless a
    // recovery copy holds them.
    FreeCPR(cartridge);
}
