// The preferences box driven as a user drives it: a file chosen in the
// chooser, the eject button pressed, the box placed in a window, another
// message; and the settings it hands back to the host.
#include <Message.h>
#include <StandIn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/Pool.h"
#include "host/ToolTypes.h"
#include "tests/module/Support.h"

namespace {

using test::Instance;
using test::Loaded;
using test::PageByte;

constexpr uint32_t kOtherMessage = 0x4F544852;  // 'OTHR'
// The chooser's text whenever an event leaves the slot empty, a failed load included.
const char kResetPath[] = "Cartridges/";
const char kBefore[] = "before";  // the chooser's text before the event

// Text 7 as the alert shows it: without the escape byte and c that ask for
// the centred text.
std::string LoadFailedText(const std::string& path) {
    return "Impossible to load cartridge\n\"" + path + "\".";
}

// Compares the whole alert, so a change to the title, button label, alignment or type fails each
// test that expects a warning. The two spaces after Ok count.
void ExpectWarning(const standin::SeenAlert& alert, const std::string& text) {
    EXPECT_EQ(alert.title, "Duoslot");
    EXPECT_EQ(alert.text, text);
    EXPECT_EQ(alert.textAlignment, B_ALIGN_CENTER);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Ok  "});
    EXPECT_EQ(alert.width, B_WIDTH_AS_USUAL);
    EXPECT_EQ(alert.type, B_WARNING_ALERT);
}

// A byte value that changes the marked byte when programmed (OR).
uint8_t NewBits(uint8_t page, uint16_t offset) {
    // A byte ORed with its complement gives 0xFF, whatever the page held: 0x5A | 0xA5 = 0xFF. The
    // save tests therefore look for 0xFF in the file.
    return uint8_t(~PageByte(page, offset));
}

// Gives each test its own folder with two cartridges that load, one file that does not, and one
// path where no file exists. The alert and message records are reached through free functions
// rather than the fixture, so SetUp clears what an earlier test left in them.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(first, test::PlainImage(4));
        test::WriteFile(second, test::ExtendedImage(32));
        test::WriteFile(broken, riff::Riff("WAVE", {}));  // a RIFF file, but no cartridge
        standin::ClearAlerts();
        standin::ClearUnhandledMessages();
    }
    void TearDown() override { standin::ClearAlerts(); }

    // Must stay the first member: the paths below are initialized from it, in the order of
    // declaration.
    test::TempDir dir;
    std::string first = dir.File("first.cpr");
    std::string second = dir.File("second.xpr");
    std::string broken = dir.File("broken.cpr");
    std::string missing = dir.File("missing.cpr");
};

enum class Event { kAttach, kChoose, kChooseBroken, kChooseWithoutName, kEject, kOther };
enum class Slot { kEmpty, kFirst, kSecond };

// One row of the box's state table: the slot before, the event, and what the slot, the changed
// flag, the chooser's text and the alerts must be afterwards.
struct StateCase {
    const char* name;
    bool insertedBefore;  // the first cartridge
    Event event;
    Slot slotAfter;
    uint32_t changedAfter;  // cartridgeChanged is 0 before the event
    const char* pathAfter;  // null: the chosen path
    int alert;              // text id of the one alert, or -1
};

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class StateTable : public Prefs, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTable, ChangesSlotFlagAndPathText) {
    const StateCase& c = GetParam();
    Instance instance;
    // In the attach rows Show is itself the event, so it is held back. AttachInserted still needs
    // a box in a window to choose a file, so it runs Show, Choose, Hide, and then Show again as
    // the event.
    if (c.event != Event::kAttach || c.insertedBefore) instance.Show();
    if (c.insertedBefore) {
        instance.Choose(first);
        ASSERT_NE(instance.record()->cartridge, nullptr);
    }
    if (c.event == Event::kAttach && c.insertedBefore) instance.Hide();
    instance.Emulate();  // reports and clears any earlier change
    ASSERT_EQ(instance.record()->cartridgeChanged, 0u);
    // A marker that no event sets by itself: if it is still there afterwards, the event left the
    // text alone, as the kOther rows expect.
    instance.chooser()->SetPath(kBefore);
    // Whatever the preparation raised must not count as the event's alert.
    standin::ClearAlerts();

    std::string chosen;
    switch (c.event) {
        case Event::kAttach:
            instance.Show();
            break;
        case Event::kChoose:
            // The assignment keeps the path for the checks below, which compare it with the
            // chooser's text and the warning. It stays empty for events that choose no file.
            instance.Choose(chosen = second);
            break;
        case Event::kChooseBroken:
            instance.Choose(chosen = broken);
            break;
        case Event::kChooseWithoutName: {
            // The code is 'CART', the message the chooser sends for a chosen file, here with no
            // file name added.
            BMessage message(0x43415254);
            instance.window()->PostMessage(&message, instance.box());
            // PostMessage only queues the message for the window's thread, so the checks must wait
            // until it has been handled.
            standin::Sync(instance.window());
            break;
        }
        case Event::kEject:
            instance.Eject();
            break;
        case Event::kOther: {
            BMessage message(kOtherMessage);
            instance.window()->PostMessage(&message, instance.box());
            standin::Sync(instance.window());
            break;
        }
    }

    CartridgeImageData* cartridge = instance.record()->cartridge;
    switch (c.slotAfter) {
        case Slot::kEmpty:
            EXPECT_EQ(cartridge, nullptr);
            break;
        case Slot::kFirst:
            ASSERT_NE(cartridge, nullptr);
            EXPECT_STREQ(cartridge->path, first.c_str());
            break;
        case Slot::kSecond:
            ASSERT_NE(cartridge, nullptr);
            EXPECT_STREQ(cartridge->path, second.c_str());
            break;
    }
    EXPECT_EQ(instance.record()->cartridgeChanged, c.changedAfter);
    // A null pathAfter stands for the path just chosen, which is known only at run time because it
    // lies in the temporary folder.
    EXPECT_STREQ(instance.chooser()->Path(), c.pathAfter ? c.pathAfter : chosen.c_str());

    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    if (c.alert < 0) {
        // The streamed part runs only when the expectation fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(alerts.empty()) << alerts.front().text;
    } else {
        ASSERT_EQ(alerts.size(), 1u);
        // For CartWithoutName the chosen path is empty, so the warning must show an empty pair of
        // quotes.
        ExpectWarning(alerts[0], LoadFailedText(chosen));
    }
    // A message the box does not know must be passed on rather than swallowed, and must arrive
    // once under the box's own name.
    if (c.event == Event::kOther) {
        std::vector<standin::SeenMessage> unhandled = standin::UnhandledMessages();
        ASSERT_EQ(unhandled.size(), 1u);
        EXPECT_EQ(unhandled[0].what, kOtherMessage);
        EXPECT_EQ(unhandled[0].handler, "control box");
    }
}

// A failed load empties the slot and sets the flag even if the slot was empty before, whereas
// ejecting or attaching with an empty slot leaves the flag at 0. With a cartridge inserted, both
// set it to 1.
INSTANTIATE_TEST_SUITE_P(
    ControlBox, StateTable,
    ::testing::Values(
        StateCase{"AttachEmpty", false, Event::kAttach, Slot::kEmpty, 0, kResetPath, -1},
        StateCase{"AttachInserted", true, Event::kAttach, Slot::kEmpty, 1, kResetPath, -1},
        StateCase{"ChooseIntoEmpty", false, Event::kChoose, Slot::kSecond, 1, nullptr, -1},
        StateCase{"ChooseOverInserted", true, Event::kChoose, Slot::kSecond, 1, nullptr, -1},
        StateCase{"ChooseBrokenIntoEmpty", false, Event::kChooseBroken, Slot::kEmpty, 1, kResetPath,
                  7},
        StateCase{"ChooseBrokenOverInserted", true, Event::kChooseBroken, Slot::kEmpty, 1,
                  kResetPath, 7},
        StateCase{"CartWithoutName", true, Event::kChooseWithoutName, Slot::kEmpty, 1, kResetPath,
                  7},
        StateCase{"EjectEmpty", false, Event::kEject, Slot::kEmpty, 0, kResetPath, -1},
        StateCase{"EjectInserted", true, Event::kEject, Slot::kEmpty, 1, kResetPath, -1},
        StateCase{"OtherMessageEmpty", false, Event::kOther, Slot::kEmpty, 0, kBefore, -1},
        StateCase{"OtherMessageInserted", true, Event::kOther, Slot::kFirst, 0, kBefore, -1}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// The chooser and the button report by message, so the box sees a choice or an eject only if it is
// their target.
TEST_F(Prefs, AttachingSetsTheTargetsChooserFirst) {
    Instance instance;
    instance.Show();
    EXPECT_EQ(instance.chooser()->Target(), instance.box());
    EXPECT_EQ(instance.ejectButton()->Target(), instance.box());
}

TEST_F(Prefs, TheInitialPathIsLoadedOnlyWhenTheChooserSendsIt) {
    Instance instance({"CARTRIDGE=" + first});
    // Creating the instance with the setting must not load anything yet; the record stays empty
    // until the box is attached.
    EXPECT_EQ(instance.record()->cartridge, nullptr);
    instance.Show();  // the chooser sends 'CART' for its initial path once attached
    ASSERT_NE(instance.record()->cartridge, nullptr);
    EXPECT_STREQ(instance.record()->cartridge->path, first.c_str());
}

TEST_F(Prefs, APercentInThePathComesOutAsItStands) {
    // The file is never created, so choosing it must fail and put its name in the warning. Were
    // the path used as a format, %s, %d and %n would each take an argument that is not there.
    std::string odd = dir.File("100%s %d %n.cpr");
    Instance instance;
    instance.Show();
    instance.Choose(odd);
    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    ExpectWarning(alerts[0], LoadFailedText(odd));
}

// A FIFO must not make the load wait for a writer under the host's mutex:
// the alarm ends the test program if it does.
TEST_F(Prefs, AMissingFileOrAFifoWarnsLikeABrokenOne) {
    std::string fifo = dir.File("fifo.xpr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {missing, fifo}) {
        standin::ClearAlerts();
        Instance instance;
        instance.Show();
        alarm(30);
        instance.Choose(path);
        alarm(0);
        EXPECT_EQ(instance.record()->cartridge, nullptr) << path;
        ASSERT_EQ(standin::Alerts().size(), 1u) << path;
        ExpectWarning(standin::Alerts()[0], LoadFailedText(path));
    }
}

// The emulation must wait while the user reads a warning: the whole change,
// the alert included, runs under the host's mutex.
TEST_F(Prefs, TheHostsMutexIsHeldWhileTheLoadWarningIsOpen) {
    Instance instance;
    instance.Show();
    // Neither 0 nor EBUSY, so a listener that was never called fails the last check.
    int lockResult = -1;
    standin::SetAlertListener([&](const standin::SeenAlert&) {
        // The listener runs while the alert is open. Waiting for the lock here could hang, as its
        // holder is waiting for the alert; trylock returns at once. A lock that does succeed is
        // released, so that the test fails instead of blocking the host.
        lockResult = pthread_mutex_trylock(instance.mutex());
        if (lockResult == 0) pthread_mutex_unlock(instance.mutex());
    });
    instance.Choose(broken);
    // The listener refers to locals of this test and must be removed before they go out of scope.
    standin::SetAlertListener(nullptr);
    ASSERT_EQ(standin::Alerts().size(), 1u);
    EXPECT_EQ(lockResult, EBUSY);
}

TEST_F(Prefs, AModifiedImageIsWrittenBackBeforeTheNextFileIsRead) {
    Instance instance;
    instance.Show();
    instance.Choose(second);
    const uint8_t value = NewBits(2, 0x0100);
    instance.Program(2, 0x0100, value);
    ASSERT_EQ(instance.record()->cartridge->modified, 1);

    // Choosing the same file again: saved on the eject, then read anew.
    instance.Choose(second);
    ASSERT_NE(instance.record()->cartridge, nullptr);
    EXPECT_EQ(instance.record()->cartridge->modified, 0);
    instance.Out(0xDF00, 0x82);
    // Offset 0x0100 of the page, counted from 0xC000. Reading it through the module shows that the
    // image loaded anew carries the change, not just the file.
    EXPECT_EQ(instance.Read(0xC100), 0xFF);
    std::vector<uint8_t> file = test::ReadBytes(second);
    // A 12-byte RIFF header, then 32 chunks of 8 header bytes and 16384 data bytes each: 524556
    // bytes.
    ASSERT_EQ(file.size(), 12u + 32 * 16392);
    EXPECT_EQ(file[test::SavedPageOffset(2) + 0x0100], 0xFF);
    // The byte beside the programmed one must keep its old value.
    EXPECT_EQ(file[test::SavedPageOffset(2) + 0x0101], PageByte(2, 0x0101));

    // Choosing another file saves the second change too.
    instance.Program(5, 0x3000, NewBits(5, 0x3000));
    instance.Choose(first);
    file = test::ReadBytes(second);
    EXPECT_EQ(file[test::SavedPageOffset(5) + 0x3000], 0xFF);
    EXPECT_TRUE(standin::Alerts().empty());
}

TEST_F(Prefs, AnUnmodifiedImageIsNotWritten) {
    std::vector<uint8_t> original = test::ReadBytes(second);
    Instance instance;
    instance.Show();
    instance.Choose(second);
    instance.Eject();
    EXPECT_EQ(test::ReadBytes(second), original);
}

TEST_F(Prefs, AttachingEjectsAndSavesAModifiedImage) {
    Instance instance;
    instance.Show();
    instance.Choose(second);
    instance.Program(7, 0x0042, NewBits(7, 0x0042));
    instance.Hide();
    // Attaching for the second time is what ejects: the slot must be empty and the change already
    // in the file, with no press of the eject button.
    instance.Show();
    EXPECT_EQ(instance.record()->cartridge, nullptr);
    EXPECT_EQ(test::ReadBytes(second)[test::SavedPageOffset(7) + 0x0042], 0xFF);
}

TEST_F(Prefs, DeletePluginSavesAModifiedImage) {
    Instance instance;
    instance.Show();
    instance.Choose(second);
    instance.Program(1, 0x2345, NewBits(1, 0x2345));
    instance.Delete();
    // The record has been released by now, so the result is checked in the file alone.
    EXPECT_EQ(test::ReadBytes(second)[test::SavedPageOffset(1) + 0x2345], 0xFF);
    EXPECT_TRUE(standin::Alerts().empty());
}

TEST_F(Prefs, DeletePluginWithoutACartridgeOnlyReleasesTheRecord) {
    std::vector<uint8_t> original = test::ReadBytes(second);
    Instance instance;
    instance.Show();
    instance.Choose(second);
    // Empties the slot first, so that Delete finds nothing to save and must neither write the file
    // nor warn.
    instance.Eject();
    instance.Delete();
    EXPECT_EQ(test::ReadBytes(second), original);
    EXPECT_TRUE(standin::Alerts().empty());
}

TEST_F(Prefs, GetPrefsPluginWithoutACartridgeGivesAnEmptyList) {
    Instance instance;
    Pool pool;
    char** list = Loaded().GetPrefsPlugin(instance.record(), &pool);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    // Even the empty list asks for two pointers, one for a setting and one for the closing null:
    // 16 bytes where a pointer has 8.
    EXPECT_EQ(pool.Requests(), std::vector<uint32_t>{2 * sizeof(char*)});
}

TEST_F(Prefs, GetPrefsPluginBuildsTheCartridgeToolTypeInThePool) {
    // Spaces, "=" and "%" are copied as they are.
    std::string odd = dir.File("my cart=1 %s.cpr");
    test::WriteFile(odd, test::PlainImage(1));
    Instance instance;
    instance.Show();
    instance.Choose(odd);
    ASSERT_NE(instance.record()->cartridge, nullptr);

    Pool pool;
    char** list = Loaded().GetPrefsPlugin(instance.record(), &pool);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(std::string(list[0]), "CARTRIDGE=" + odd);
    EXPECT_EQ(list[1], nullptr);
    // The list is requested first, then the text: the path plus 10 characters for CARTRIDGE= and 1
    // for the NUL, so a path of 20 characters asks for 31 bytes.
    const std::vector<uint32_t> expected = {uint32_t(2 * sizeof(char*)), uint32_t(odd.size() + 11)};
    EXPECT_EQ(pool.Requests(), expected);
}

TEST_F(Prefs, GetPrefsPluginWithAPoolThatGivesNothing) {
    Instance instance;
    instance.Show();
    instance.Choose(first);
    Pool pool;
    pool.SetFailing(true);
    EXPECT_EQ(Loaded().GetPrefsPlugin(instance.record(), &pool), nullptr);
    // The single request is the one for the list; once it fails, no text may be requested.
    EXPECT_EQ(pool.Requests().size(), 1u);
}

TEST_F(Prefs, TheSettingSurvivesARestartThroughTheSettingsFile) {
    std::string settings = dir.File("Duoslot.settings");
    {
        ToolTypes toolTypes;
        std::string error;
        // No settings file exists yet on this first run, and loading must still succeed.
        ASSERT_TRUE(toolTypes.Load(settings, &error)) << error;
        Instance instance(toolTypes.Entries());
        instance.Show();
        instance.Choose(second);
        // Declared before kept, so the pool that holds the list is destroyed after it.
        Pool pool;
        ToolTypes kept(Loaded().GetPrefsPlugin(instance.record(), &pool));
        ASSERT_TRUE(kept.Save(settings, &error)) << error;
    }
    ToolTypes toolTypes;
    std::string error;
    ASSERT_TRUE(toolTypes.Load(settings, &error)) << error;
    Instance instance(toolTypes.Entries());
    // Checked before Show: the saved setting has reached the chooser, but the cartridge is loaded
    // only once the box is attached.
    EXPECT_STREQ(instance.chooser()->InitialPath(), second.c_str());
    instance.Show();
    ASSERT_NE(instance.record()->cartridge, nullptr);
    EXPECT_STREQ(instance.record()->cartridge->path, second.c_str());
}

}  // namespace
