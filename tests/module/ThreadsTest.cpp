// The two threads that reach an instance: the host's emulation thread,
// holding the host's mutex around each of its calls, and the window thread
// of the preferences box, inserting and ejecting cartridges as the user
// clicks. Nothing may race, and nothing programmed may be lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/module/Support.h"

namespace {

using test::Instance;
using test::Loaded;
using test::PageByte;

constexpr uint8_t kPage = 4;  // where the emulated software programs

// Lets the emulation thread see the last change before it is stopped.
void WaitUntilReported(Instance* instance) {
    for (bool pending = true; pending; std::this_thread::yield()) {
        pthread_mutex_lock(instance->mutex());
        pending = instance->record()->cartridgeChanged != 0;
        pthread_mutex_unlock(instance->mutex());
    }
}

TEST(Threads, EmulationAndCartridgeChangesUnderTheHostsMutex) {
    test::TempDir dir;
    const std::string path = dir.File("shared.xpr");
    test::WriteFile(path, test::ExtendedImage(32));
    Instance instance;
    instance.Show();

    std::atomic<bool> stop{false};
    int programmed = 0;  // bytes 0 .. programmed-1 of page kPage are 0xFF in the image
    int changes = 0;
    std::thread emulation([&] {
        PluginData* record = instance.record();
        const Module& m = Loaded();
        bool fresh = false;
        for (uint32_t step = 0; !stop.load(); ++step) {
            pthread_mutex_lock(instance.mutex());
            uint32_t signals = 0;
            m.Emulate(record, &signals);
            if (signals & 0x08) {
                ++changes;
                fresh = true;
            }
            m.WriteIO(record, 0x7F00, 0x80);
            m.WriteIO(record, 0x7F00, 0xA0);
            uint8_t marker = 0xEE;
            m.ReadMem(record, 0x0000, &marker);
            bool inserted = marker == PageByte(0, 0);
            int16_t left, right;
            m.GetAudio(record, &left, &right);
            m.WriteIO(record, 0xDF00, 0xE3);
            bool ram = m.WriteMem(record, uint16_t(0xC000 | (step & 0x3FFF)), uint8_t(step));
            if (ram != inserted)
                ADD_FAILURE() << "RAM reachable " << ram << " inserted " << inserted;
            if (inserted && fresh && programmed < 0x4000) {
                // One byte per insertion, through the flash program sequence.
                m.WriteIO(record, 0x7F00, 0xA1);
                m.WriteIO(record, 0xDF00, 0x80);
                m.WriteMem(record, 0x1555, 0xAA);
                m.WriteMem(record, 0xEAAA, 0x55);
                m.WriteMem(record, 0x1555, 0xA0);
                m.WriteIO(record, 0xDF00, 0x80 | kPage);
                auto offset = uint16_t(programmed);
                m.WriteMem(record, uint16_t(0xC000 | offset), uint8_t(~PageByte(kPage, offset)));
                ++programmed;
                fresh = false;
            }
            pthread_mutex_unlock(instance.mutex());
        }
    });

    for (int round = 0; round < 40; ++round) {
        instance.Choose(path);
        std::this_thread::yield();
        if (round % 2 == 0) instance.Eject();
    }
    instance.Eject();
    WaitUntilReported(&instance);
    stop = true;
    emulation.join();

    EXPECT_GT(changes, 0);
    EXPECT_GT(programmed, 0);
    std::vector<uint8_t> file = test::ReadBytes(path);
    ASSERT_EQ(file.size(), 12u + 32 * 16392);
    for (int offset = 0; offset < programmed; ++offset)
        ASSERT_EQ(file[test::SavedPageOffset(kPage) + size_t(offset)], 0xFF)
            << "programmed byte " << offset << " of " << programmed << " lost";
    EXPECT_EQ(file[test::SavedPageOffset(kPage) + size_t(programmed)],
              PageByte(kPage, uint16_t(programmed)));
}

// Cursor and Reset may come while the window thread changes the cartridge
// (only the calls that read the cartridge wait for the host's mutex), so
// they must write nothing that a change writes: a flag shared with
// cartridgeChanged would race here.
TEST(Threads, CursorAndResetBesideCartridgeChanges) {
    test::TempDir dir;
    const std::string path = dir.File("plain.cpr");
    test::WriteFile(path, test::PlainImage(2));
    Instance instance;
    instance.Show();
    instance.Out(0x7E00, 0x00);  // A8 clear: cursor reports armed

    std::atomic<bool> stop{false};
    int changes = 0;
    int cursors = 0;
    std::thread emulation([&] {
        PluginData* record = instance.record();
        const Module& m = Loaded();
        for (uint32_t step = 0; !stop.load(); ++step) {
            m.Cursor(record);
            if (step % 64 == 63) m.Reset(record);
            pthread_mutex_lock(instance.mutex());
            uint32_t signals = 0;
            m.Emulate(record, &signals);
            pthread_mutex_unlock(instance.mutex());
            if (signals & 0x08) ++changes;
            if (signals & 0x02) ++cursors;
        }
    });

    for (int round = 0; round < 40; ++round) {
        instance.Choose(path);
        std::this_thread::yield();
        instance.Eject();
    }
    WaitUntilReported(&instance);
    stop = true;
    emulation.join();

    EXPECT_GT(changes, 0);
    EXPECT_GT(cursors, 0);
    EXPECT_EQ(instance.record()->cartridge, nullptr);
}

}  // namespace
