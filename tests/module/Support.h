// What the module tests share: the module loaded as the host loads it, an
// instance with the host's mutex, the preferences box in a running window,
// and cartridge files of marked pages.
#ifndef DUOSLOT_TESTS_MODULE_SUPPORT_H
#define DUOSLOT_TESTS_MODULE_SUPPORT_H

#include <Box.h>
#include <Button.h>
#include <GroupView.h>
#include <Window.h>
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cardbay.h"  // the record's layout only; calls go through the module
#include "host/Module.h"
#include "hostapi/HostServices.h"
#include "tests/support/Files.h"
#include "tests/support/Riff.h"

namespace test {

// The module, opened once per process from the built file and kept open:
// its code must outlive every view it made.
const Module& Loaded();
// Opens the module at path in place of the built one; before Loaded's first
// call.
void UseModuleAt(const std::string& path);

// A folder that is not there, for data folders that hold nothing.
extern const char kNoFolder[];

// Where the module's catalogue comes from: the language it is looked for
// in (LANGUAGE; LC_ALL, LC_MESSAGES and LANG are cleared) and the data
// folders searched after the module's own (XDG_DATA_HOME, XDG_DATA_DIRS).
// Loaded() sets "en", which has no catalogue, with no data folders, unless
// a test chose before: so that neither the machine's language nor its
// catalogues reach a test.
void SetLocale(const std::string& language, const std::string& dataHome = kNoFolder,
               const std::string& dataDirs = kNoFolder);

// One instance created from tool types, deleted at the end.
class Instance {
public:
    explicit Instance(std::vector<std::string> toolTypes = {}, bool nullList = false);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    PluginData* record() const { return fRecord; }
    pthread_mutex_t* mutex() { return &fMutex; }
    BBox* box() const;
    PopASL* chooser() const;
    BButton* ejectButton() const;
    // Deletes the record now (as the host does at the end), after taking
    // the box out of its window; the box itself is the host's and is
    // deleted by the destructor.
    void Delete();

    // The host's emulation calls, under the host's mutex.
    uint32_t Emulate();
    uint8_t Read(uint16_t address, uint8_t hostByte = 0xEE);
    bool Write(uint16_t address, uint8_t value);
    void Out(uint16_t port, uint8_t value);

    // Places the box in a running window (attached on the calling thread,
    // which must not hold the host's mutex).
    void Show();
    // Takes the box out of its window and closes the window.
    void Hide();
    BWindow* window() const { return fWindow; }

    // What a user does: choose a file in the chooser, press eject. Both
    // return when the box has handled the message.
    void Choose(const std::string& path);
    void Eject();

    // Programs value into page (0..31) at offset through the flash byte
    // program sequence, as emulated software would: the unlock writes go to
    // flash &5555 (page 1 in the lower area at &1555) and &2AAA (page 0 in
    // the upper area at &EAAA), the data write through the upper area.
    // Leaves rmr &80, rmr2 &A1 and romSelect &80 + page.
    void Program(uint8_t page, uint16_t offset, uint8_t value);

private:
    pthread_mutex_t fMutex = PTHREAD_MUTEX_INITIALIZER;
    PluginData* fRecord = nullptr;
    BView* fBox = nullptr;
    BWindow* fWindow = nullptr;
};

using TempDir = support::TempFolder;

// A page of 16 KB whose every byte tells the page: byte o of page p is
// PageByte(p, o). Offsets &3FFF and &3FFE are kept clear of the bank-select
// zone's meaning by being ordinary bytes too.
uint8_t PageByte(int page, uint16_t offset);
std::vector<uint8_t> MarkedPage(int page);

// "cbNN" for pages 0..count-1 of a plain image, marked pages.
std::vector<uint8_t> PlainImage(int count);
// "CX" + page for pages 0..count-1 of an extended image, marked pages.
std::vector<uint8_t> ExtendedImage(int count);

using riff::WriteFile;
using support::ReadBytes;
// Byte offset of page j's data in a file that SaveCPR wrote.
inline size_t SavedPageOffset(int page) {
    return 20 + size_t(page) * 16392;
}

}  // namespace test

#endif
