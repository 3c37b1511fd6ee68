// The module's preferences view: a framed box holding the host's file
// chooser for the cartridge file and an eject button.
//
// Choosing a file ('CART', the path in "Name") inserts that cartridge after
// ejecting the one before; the button ('EJCT') ejects. Every change runs on the window's thread
// under the host's mutex and is flagged to the emulation through cartridgeChanged.
#ifndef DUOSLOT_PREFS_CONTROLBOX_H
#define DUOSLOT_PREFS_CONTROLBOX_H

#include <Box.h>
#include <SupportDefs.h>

class BButton;
class BMessage;
class PopASL;
struct PluginData;

class ControlBox : public BBox {
public:
    // initialPath (may be null) is the chooser's initial path.
    ControlBox(PluginData* data, const char* initialPath);
    ~ControlBox() override;

    void MessageReceived(BMessage* message) override;
    void AttachedToWindow() override;

    // Inserts the cartridge file at path, or ejects when path is null.
    void LoadCartridge(const char* path);

private:
    PopASL* chooser;
    BButton* ejectButton;
    PluginData* pluginData;  // not owned; outlives the box's use, not the box
};

// Saves the inserted cartridge if modified, warning when that fails, and
// frees it. data->cartridge is left dangling for the caller to replace.
void ejectCartridge(PluginData* data);

#endif
