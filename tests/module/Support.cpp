/*
 * Drives the plug-in module the way a host would, for the module tests. The module is opened on
 * first need and stays open; each instance then creates a record through it, keeps that record's
 * preferences box, and passes emulation calls on under its own mutex. The box can be put in a
 * window, where choices and clicks are followed by a sync with that window. The locale and the
 * module path are process-wide state, so both must be set before the first load.
 */
#include "tests/module/Support.h"

#include <Button.h>
#include <GroupView.h>
#include <StandIn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace test {

namespace {

std::string modulePath = DUOSLOT_MODULE_PATH;
bool localeChosen = false;

}  // namespace

const char kNoFolder[] = "/nonexistent/duoslot-test-data";

void SetLocale(const std::string& language, const std::string& dataHome,
               const std::string& dataDirs) {
    setenv("LANGUAGE", language.c_str(), 1);
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(variable);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    // Set for an empty language too, so a test can clear LANGUAGE afterwards without Loaded()
    // putting "en" back.
    localeChosen = true;
}

void UseModuleAt(const std::string& path) {
    modulePath = path;
}

const Module& Loaded() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for the result.
    static const Module module = [] {
        if (!localeChosen) SetLocale("en");
        Module opened;
        std::string error;
        if (!OpenModule(modulePath.c_str(), &opened, &error)) {
            fprintf(stderr, "cannot open %s: %s\n", modulePath.c_str(), error.c_str());
            abort();
        }
        return opened;
    }();
    return module;
}

Instance::Instance(std::vector<std::string> toolTypes, bool nullList) {
    std::vector<char*> list;
    // These pointers reach into toolTypes, the constructor's own copy, so they are valid only
    // until it returns.
    for (std::string& entry : toolTypes) list.push_back(entry.data());
    list.push_back(nullptr);
    fRecord = Loaded().CreatePlugin(nullList ? nullptr : list.data(), &fMutex);
    // Kept apart from the record because the box is still needed, and deleted, after the record is
    // gone.
    if (fRecord != nullptr) fBox = Header(fRecord)->prefsView;
}

Instance::~Instance() {
    Delete();
    delete fBox;
}

void Instance::Delete() {
    Hide();
    if (fRecord != nullptr) Loaded().DeletePlugin(fRecord);
    // Makes a second call harmless: the destructor calls this again after a test's own Delete().
    fRecord = nullptr;
}

BBox* Instance::box() const {
    return dynamic_cast<BBox*>(fBox);
}

namespace {

// The view in place index of the box's group, or null.
BView* GroupItem(BView* box, int32 index) {
    auto* group = dynamic_cast<BGroupView*>(box->ChildAt(0));
    BLayoutItem* item = group != nullptr ? group->GroupLayout()->ItemAt(index) : nullptr;
    return item != nullptr ? item->View() : nullptr;
}

}  // namespace

PopASL* Instance::chooser() const {
    return dynamic_cast<PopASL*>(GroupItem(fBox, 0));
}

BButton* Instance::ejectButton() const {
    return dynamic_cast<BButton*>(GroupItem(fBox, 1));
}

uint32_t Instance::Emulate() {
    uint32_t signals = 0;
    pthread_mutex_lock(&fMutex);
    Loaded().Emulate(fRecord, &signals);
    pthread_mutex_unlock(&fMutex);
    return signals;
}

// hostByte goes in as the value already on the bus and comes back unchanged unless the module
// stores another.
uint8_t Instance::Read(uint16_t address, uint8_t hostByte) {
    pthread_mutex_lock(&fMutex);
    Loaded().ReadMem(fRecord, address, &hostByte);
    pthread_mutex_unlock(&fMutex);
    return hostByte;
}

bool Instance::Write(uint16_t address, uint8_t value) {
    pthread_mutex_lock(&fMutex);
    bool taken = Loaded().WriteMem(fRecord, address, value);
    pthread_mutex_unlock(&fMutex);
    return taken;
}

void Instance::Out(uint16_t port, uint8_t value) {
    pthread_mutex_lock(&fMutex);
    Loaded().WriteIO(fRecord, port, value);
    pthread_mutex_unlock(&fMutex);
}

void Instance::Show() {
    if (fWindow != nullptr) return;
    fWindow = new BWindow("Duoslot preferences");
    fWindow->Run();
    // As a host must: the box attaches on this thread, which does not hold
    // the host's mutex that the attach takes.
    fWindow->AddChild(fBox);
    standin::Sync(fWindow);  // the chooser's own 'CART' for its initial path
}

void Instance::Hide() {
    if (fWindow == nullptr) return;
    standin::Sync(fWindow);
    // The box must leave before Quit(), which would otherwise delete it along with the window.
    fWindow->RemoveChild(fBox);
    fWindow->Quit();
    fWindow = nullptr;
}

void Instance::Choose(const std::string& path) {
    chooser()->Choose(path.c_str());
    if (fWindow != nullptr) standin::Sync(fWindow);
}

void Instance::Eject() {
    ejectButton()->Click();
    if (fWindow != nullptr) standin::Sync(fWindow);
}

void Instance::Program(uint8_t page, uint16_t offset, uint8_t value) {
    Out(0x7F00, 0x80);  // both ROM areas on
    Out(0x7F00, 0xA1);  // lower area: page 1
    Out(0xDF00, 0x80);  // upper area: page 0
    Write(0x1555, 0xAA);
    Write(0xEAAA, 0x55);
    Write(0x1555, 0xA0);
    // Only now may the target page be selected, since the unlock write to &EAAA needs page 0 here.
    // For page 3 and offset &0010 this sends &83, and the data goes to &C010.
    Out(0xDF00, uint8_t(0x80 | page));
    Write(uint16_t(0xC000 | offset), value);
}

uint8_t PageByte(int page, uint16_t offset) {
    // The sum wraps at 256: page 3 at &0010 gives 24 + 16 + 0 = 40. Pages 0 to 31 differ at any
    // one offset, but page 32 would repeat page 0. The high byte of the offset makes neighbouring
    // 256-byte blocks differ.
    return uint8_t(page * 8 + offset + (offset >> 8));
}

std::vector<uint8_t> MarkedPage(int page) {
    std::vector<uint8_t> data(0x4000);
    for (uint16_t offset = 0; offset < 0x4000; ++offset) data[offset] = PageByte(page, offset);
    return data;
}

namespace {

std::vector<std::vector<uint8_t>> MarkedPages(int count) {
    std::vector<std::vector<uint8_t>> pages;
    for (int page = 0; page < count; ++page) pages.push_back(MarkedPage(page));
    return pages;
}

}  // namespace

std::vector<uint8_t> PlainImage(int count) {
    return riff::PlainImage(MarkedPages(count));
}

std::vector<uint8_t> ExtendedImage(int count) {
    return riff::ExtendedImage(MarkedPages(count));
}

}  // namespace test
