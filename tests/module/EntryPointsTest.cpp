// The instance's life and the per-step entry points, driven through the
// loaded module as the host drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/CartridgeToolType.h"
#include "host/ToolTypes.h"
#include "tests/module/Support.h"

namespace {

using test::Instance;
using test::Loaded;

// No entry point is called here before the fields are read, not even Reset: the zeros must already
// be in place when creation ends, for a host that never resets.
TEST(CreatePlugin, FillsTheHeaderAndStartsEmpty) {
    Instance instance;
    ASSERT_NE(instance.record(), nullptr);
    const PluginHeader* header = Header(instance.record());
    EXPECT_EQ(header->apiVersion, 7u);
    EXPECT_EQ(header->capabilities, 0x800018FAu);
    EXPECT_STREQ(header->name, "Duoslot");
    EXPECT_STREQ(header->guideFile, "duoslot.cardbay.guide");
    EXPECT_STREQ(header->plugLabel, "Plug a Duoslot");
    EXPECT_STREQ(header->prefsLabel, "Duoslot preferences...");
    ASSERT_NE(header->prefsView, nullptr);

    PluginData* data = instance.record();
    EXPECT_EQ(data->cartridge, nullptr);
    EXPECT_EQ(data->mutex, instance.mutex());
    // sizeof gives the number of elements because ram is an array of bytes inside the record. Were
    // it to become a pointer, this check would cover just the first few bytes.
    EXPECT_TRUE(std::all_of(data->ram, data->ram + sizeof data->ram,
                            [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(data->rmr, 0);
    EXPECT_EQ(data->rmr2, 0);
    EXPECT_EQ(data->romSelect, 0);
    EXPECT_EQ(data->cursorArmed, 0);
    EXPECT_EQ(data->cursorPending, 0);
    EXPECT_EQ(data->cartridgeChanged, 0u);
}

// Both instances are alive at once, so a latch kept in storage common to the module would carry
// the first one's &8C over to the second.
TEST(CreatePlugin, InstancesAreIndependent) {
    Instance first;
    Instance second;
    ASSERT_NE(first.record(), second.record());
    first.Out(0x7F00, 0x8C);
    EXPECT_EQ(first.record()->rmr, 0x8C);
    EXPECT_EQ(second.record()->rmr, 0);
}

// The CARTRIDGE setting, seen as the chooser's initial path.
struct LookupCase {
    // Ends up as the last part of the generated test's name, so it must be unique in the list and
    // hold letters and digits, without spaces or dashes.
    const char* name;
    std::vector<std::string> toolTypes;
    // True hands over a null pointer in place of the array. That differs from an array without
    // entries, which still has an address to read from.
    bool nullList;
    const char* expected;  // null: no initial path
};

// GoogleTest finds this overload through the namespace of LookupCase and uses it when it shows the
// parameter. It must therefore stay in the same namespace as the struct.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class CartridgeLookup : public ::testing::TestWithParam<LookupCase> {};

// One list goes through two readers, FindCartridgeToolType called directly and the loaded module
// as seen in its chooser. Both are held to the same expected value, so a change of the matching
// rules in one of them alone fails.
TEST_P(CartridgeLookup, FindsTheInitialPath) {
    const LookupCase& c = GetParam();
    // The host reads its saved settings the way the module reads them.
    ToolTypes list;
    for (const std::string& entry : c.toolTypes) list.Add(entry);
    const char* hostsValue = FindCartridgeToolType(c.nullList ? nullptr : list.List());
    // EXPECT_STREQ takes null as equal to null alone, so a setting that is absent (null) is told
    // from one that is present but empty ("").
    EXPECT_STREQ(hostsValue, c.expected) << "the host's reading";

    Instance instance(c.toolTypes, c.nullList);
    ASSERT_NE(instance.chooser(), nullptr);
    if (c.expected == nullptr) {
        EXPECT_EQ(instance.chooser()->InitialPath(), nullptr);
    } else {
        ASSERT_NE(instance.chooser()->InitialPath(), nullptr);
        EXPECT_STREQ(instance.chooser()->InitialPath(), c.expected);
    }
}

// Together the cases fix the matching rule: a key matches in either letter case and may be cut
// short, even to nothing, but may not be longer than CARTRIDGE or differ from it. The value starts
// after the first '=', an entry opening with '(' is passed over, and the last match wins: with
// "CARTRIDGE=/a.cpr", "OTHER=x", "cart=/b.cpr" the result is "/b.cpr".
INSTANTIATE_TEST_SUITE_P(
    ToolTypes, CartridgeLookup,
    ::testing::Values(
        LookupCase{"NullArray", {}, true, nullptr}, LookupCase{"EmptyArray", {}, false, nullptr},
        LookupCase{"Exact", {"CARTRIDGE=/a.cpr"}, false, "/a.cpr"},
        LookupCase{"LowerCase", {"cartridge=/a.cpr"}, false, "/a.cpr"},
        LookupCase{"Prefix", {"CART=/a.cpr"}, false, "/a.cpr"},
        LookupCase{"OneLetter", {"c=/a.cpr"}, false, "/a.cpr"},
        LookupCase{"EmptyKey", {"=/a.cpr"}, false, "/a.cpr"},
        LookupCase{"LongerKey", {"CARTRIDGES=/a.cpr"}, false, nullptr},
        LookupCase{"OtherKey", {"CARTOON=/a.cpr"}, false, nullptr},
        LookupCase{"Disabled", {"(CARTRIDGE=/a.cpr)"}, false, nullptr},
        LookupCase{"DisabledEvenWithoutEquals", {"(", "CART=/b.cpr"}, false, "/b.cpr"},
        LookupCase{"NoEquals", {"CARTRIDGE"}, false, nullptr},
        LookupCase{"EmptyValue", {"CARTRIDGE="}, false, ""},
        LookupCase{"ValueWithEquals", {"CARTRIDGE=a=b.cpr"}, false, "a=b.cpr"},
        LookupCase{
            "LastMatchWins", {"CARTRIDGE=/a.cpr", "OTHER=x", "cart=/b.cpr"}, false, "/b.cpr"},
        LookupCase{
            "LaterDisabledIgnored", {"CARTRIDGE=/a.cpr", "(CARTRIDGE=/b.cpr"}, false, "/a.cpr"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// Walks the view tree from the outside in: box, its single group, then the two items in the group.
// The ASSERTs guard pointers that later lines follow; the EXPECTs let the remaining properties be
// reported in the same run.
TEST(CreatePlugin, BuildsThePreferencesBox) {
    Instance instance({"CARTRIDGE=/some/where.xpr"});
    BBox* box = instance.box();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->Name(), "control box");
    EXPECT_STREQ(box->Label(), "Preferences");
    EXPECT_EQ(box->Flags(), 0x2C000000u);
    EXPECT_EQ(box->Border(), B_FANCY_BORDER);
    ASSERT_EQ(box->CountChildren(), 1);

    // The cast gives null for a child of another class, which the next line turns into a failure
    // before the layout is asked for.
    auto* group = dynamic_cast<BGroupView*>(box->ChildAt(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GroupLayout()->Orientation(), B_HORIZONTAL);
    EXPECT_EQ(group->GroupLayout()->Spacing(), -1002.0f);
    float insets[4];
    group->GroupLayout()->GetInsets(&insets[0], &insets[1], &insets[2], &insets[3]);
    for (float inset : insets) EXPECT_EQ(inset, -1002.0f);
    ASSERT_EQ(group->GroupLayout()->CountItems(), 2);

    PopASL* chooser = instance.chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(chooser->Label(), "Cartridge:");
    EXPECT_STREQ(chooser->InitialPath(), "/some/where.xpr");
    EXPECT_STREQ(chooser->Name(), "cartridge");
    EXPECT_STREQ(chooser->Pattern(), "#?.(cpr|xpr)");
    EXPECT_STREQ(chooser->Help(), "Cartridge to plug into the Duoslot.");
    ASSERT_NE(chooser->Message(), nullptr);
    // The four characters 'CART' as one number, first character in the highest byte: &43, &41,
    // &52, &54.
    EXPECT_EQ(chooser->Command(), 0x43415254u);
    EXPECT_EQ(chooser->Target(), nullptr);  // set only when attached

    BButton* eject = instance.ejectButton();
    ASSERT_NE(eject, nullptr);
    EXPECT_STREQ(eject->Name(), "eject");
    EXPECT_STREQ(eject->Label(), "Eject  ");
    EXPECT_EQ(eject->Flags(), 0xA2000000u);
    // 'EJCT', built the same way. The two commands must differ if a receiver is to tell choosing
    // from ejecting.
    EXPECT_EQ(eject->Command(), 0x454A4354u);
    EXPECT_EQ(eject->Target(), nullptr);
}

TEST(Emulate, ReportsEachPendingEventOnceAndKeepsTheHostsBits) {
    Instance instance;
    instance.Out(0x7E00, 0x00);  // A8 clear: the cursor report is armed
    Loaded().Cursor(instance.record());
    Loaded().Cursor(instance.record());  // several reports give one signal
    // Set by hand in place of a real insertion, so that both events are pending for the same call.
    instance.record()->cartridgeChanged = 1;

    // Bits 31 and 0 stand for what the host had set already. Neither is one of the two signals, so
    // the outcome must be &8000000B: added to, not overwritten.
    uint32_t signals = 0x80000001;
    Loaded().Emulate(instance.record(), &signals);
    EXPECT_EQ(signals, 0x80000001u | 0x08 | 0x02);
    EXPECT_EQ(instance.record()->cartridgeChanged, 0u);
    EXPECT_EQ(instance.record()->cursorPending, 0);

    // &0A is both signal bits, with nothing pending any more. An Emulate that stored its result
    // instead of adding to it would leave 0 here.
    signals = 0x0A;  // set bits are never cleared
    Loaded().Emulate(instance.record(), &signals);
    EXPECT_EQ(signals, 0x0Au);
    // Starting from 0 shows what the call above could not: there, an event reported a second time
    // would have been hidden by bits that were already set.
    signals = 0;
    Loaded().Emulate(instance.record(), &signals);
    EXPECT_EQ(signals, 0u);
}

// Follows the report through its states in order: disarmed at creation, armed and delivered once,
// pending but dropped by Reset, then disarmed again. Each step starts from the latches the one
// before it left, so the steps can't be reordered freely.
TEST(Cursor, PassesReportsOnOnlyWhileArmed) {
    Instance instance;
    Loaded().Cursor(instance.record());
    EXPECT_EQ(instance.Emulate(), 0u);

    instance.Out(0x7E00, 0x00);
    Loaded().Cursor(instance.record());
    EXPECT_EQ(instance.Emulate(), 0x02u);
    EXPECT_EQ(instance.Emulate(), 0u);

    Loaded().Cursor(instance.record());
    Loaded().Reset(instance.record());  // drops the pending report
    EXPECT_EQ(instance.Emulate(), 0u);
    EXPECT_EQ(instance.record()->cursorArmed, 1);  // Reset keeps it armed

    instance.Out(0x7F00, 0x00);  // A8 set: disarmed
    Loaded().Cursor(instance.record());
    EXPECT_EQ(instance.Emulate(), 0u);
}

// Channel A at fixed level 15 with the mixer's reset value (everything off,
// gate open) sounds 65535 from the first tick on: the audio output shows
// when the generator was clocked.
void SetChannelALevel(Instance* instance, uint8_t amplitude) {
    // The register number has to go first, as the data port writes to whichever register was
    // selected last; 8 is the amplitude of channel A.
    instance->Out(0xF988, 8);
    // This changes the register, not yet the output. The level follows at the generator's next
    // tick, and the tests below use that delay to see when a tick happens.
    instance->Out(0xF888, amplitude);
}

int16_t Audio(Instance* instance) {
    // The average of three unsigned levels can't be negative, so -1 marks an output that was not
    // written: it either differs from the other one or fails the caller's comparison.
    int16_t first = -1, second = -1;
    Loaded().GetAudio(instance->record(), &first, &second);
    EXPECT_EQ(first, second);
    return first;
}

TEST(Emulate, AfterResetClocksTheGeneratorOnEverySixteenthCall) {
    Instance instance;
    Loaded().Reset(instance.record());
    SetChannelALevel(&instance, 15);
    for (int call = 1; call <= 15; ++call) {
        instance.Emulate();
        ASSERT_EQ(Audio(&instance), 0) << "clocked early, at call " << call;
    }
    instance.Emulate();
    // One channel of three at full level: 65535 / 6 is 10922, the half rounded away.
    EXPECT_EQ(Audio(&instance), 65535 / 6) << "not clocked at call 16";

    // Silencing the channel just after a tick turns the test round: the old level must last
    // through calls 17 to 31 and fall at 32. This proves the period, where the first half proves
    // just the delay after Reset.
    SetChannelALevel(&instance, 0);
    for (int call = 17; call <= 31; ++call) {
        instance.Emulate();
        ASSERT_EQ(Audio(&instance), 65535 / 6) << "clocked early, at call " << call;
    }
    instance.Emulate();
    EXPECT_EQ(Audio(&instance), 0) << "not clocked at call 32";
}

// A Reset part-way through the count starts it again: the next tick is 16
// calls after it.
TEST(Emulate, ResetPartWayStartsTheCountAgain) {
    Instance instance;
    Loaded().Reset(instance.record());
    // Seven calls leave nine to go. If Reset did not restart the count, the tick would come at the
    // ninth call of the loop below, and the assertion there would stop on it.
    for (int call = 1; call <= 7; ++call) instance.Emulate();
    Loaded().Reset(instance.record());
    SetChannelALevel(&instance, 15);
    for (int call = 1; call <= 15; ++call) {
        instance.Emulate();
        ASSERT_EQ(Audio(&instance), 0) << "clocked early, at call " << call << " after Reset";
    }
    instance.Emulate();
    EXPECT_EQ(Audio(&instance), 65535 / 6) << "not clocked at call 16 after Reset";
}

// Calls that raise a signal take another way through Emulate; they count
// towards the tick all the same, the one that ticks included.
TEST(Emulate, CallsThatSignalCountTowardsTheTick) {
    Instance instance;
    Loaded().Reset(instance.record());
    instance.Out(0x7E00, 0x00);  // cursor reports armed
    SetChannelALevel(&instance, 15);
    for (int call = 1; call <= 15; ++call) {
        // Raised before Emulate, so the same call reports it. Call 15 is the last before the tick
        // and call 16, after the loop, is the tick itself, so a signalling call that skipped the
        // count would delay the sound.
        if (call == 4 || call == 15) Loaded().Cursor(instance.record());
        if (call == 9) instance.record()->cartridgeChanged = 1;
        uint32_t signals = instance.Emulate();
        EXPECT_EQ(signals, call == 4 || call == 15 ? 0x02u
                           : call == 9             ? 0x08u
                                                   : 0u)
            << "call " << call;
        ASSERT_EQ(Audio(&instance), 0) << "clocked early, at call " << call;
    }
    Loaded().Cursor(instance.record());
    EXPECT_EQ(instance.Emulate(), 0x02u);
    EXPECT_EQ(Audio(&instance), 65535 / 6) << "not clocked at call 16";
}

// A host that never resets: the first call clocks, and from then on every
// sixteenth.
TEST(Emulate, WithoutResetClocksOnTheFirstCallThenEverySixteenth) {
    Instance instance;
    // Without a Reset this must come before the very first Emulate, as that call is the one that
    // ticks.
    SetChannelALevel(&instance, 15);
    instance.Emulate();
    EXPECT_EQ(Audio(&instance), 65535 / 6) << "not clocked at call 1";

    SetChannelALevel(&instance, 0);
    // Fifteen calls that must not tick; the next tick is due at 1 + 16 = 17, one call later than
    // after a Reset.
    for (int call = 2; call <= 16; ++call) {
        instance.Emulate();
        ASSERT_EQ(Audio(&instance), 65535 / 6) << "clocked early, at call " << call;
    }
    instance.Emulate();
    EXPECT_EQ(Audio(&instance), 0) << "not clocked at call 17";
}

TEST(GetAudio, AveragesTheThreeLevelsRoundingDown) {
    struct Case {
        uint16_t a, b, c;
        int16_t expected;
    };
    // The sum is divided by 6, not 3, which keeps the result within int16_t: three full levels add
    // up to 196605 and give 32767, its largest value. The sum 1 + 2 + 2 = 5 still gives 0, and 6
    // is the first to give 1.
    const Case cases[] = {
        {65535, 65535, 65535, 32767}, {1, 2, 2, 0},  {6, 0, 0, 1}, {0, 0, 0, 0},
        {65535, 0, 0, 10922},         {0, 0, 12, 2},
    };
    Instance instance;
    for (const Case& c : cases) {
        // Written straight into the record, with no Emulate before GetAudio, so no tick can
        // replace the levels.
        instance.record()->ym.level[0] = c.a;
        instance.record()->ym.level[1] = c.b;
        instance.record()->ym.level[2] = c.c;
        int16_t first = -1, second = -1;
        Loaded().GetAudio(instance.record(), &first, &second);
        EXPECT_EQ(first, c.expected) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(second, c.expected) << c.a << " " << c.b << " " << c.c;
    }
}

// The division is done by a multiply that is exact only over the range the
// three levels can add up to; every sum in it, spread over the channels.
TEST(GetAudio, EverySumOfThreeLevelsDividesBySixExactly) {
    Instance instance;
    uint16_t* level = instance.record()->ym.level;
    // Runs to 196605, which needs more than 16 bits: a uint16_t counter would wrap and never end
    // the loop.
    for (uint32_t sum = 0; sum <= 3 * 65535u; ++sum) {
        // Fills the channels one after the other. A sum of 70000 becomes 65535, 4465 and 0; 150000
        // becomes 65535, 65535 and 18930. The rest left for the third channel fits in 16 bits
        // because the sum stops at three full levels.
        level[0] = uint16_t(std::min<uint32_t>(sum, 65535));
        level[1] = uint16_t(std::min<uint32_t>(sum - level[0], 65535));
        level[2] = uint16_t(sum - level[0] - level[1]);
        int16_t first = -1, second = -1;
        Loaded().GetAudio(instance.record(), &first, &second);
        // ASSERT, so that a wrong multiplier ends the test at its first bad sum instead of
        // printing a failure for thousands of them.
        ASSERT_EQ(first, int16_t(sum / 6)) << "sum " << sum;
        ASSERT_EQ(second, first) << "sum " << sum;
    }
}

TEST(ActivatePlugin, PluggingInClearsTheRamAndTheCursorUnpluggingKeepsAll) {
    Instance instance;
    PluginData* data = instance.record();
    // Marks at the first byte, at the highest index the ROM select can reach and in between, so
    // that a clear which stops short is noticed.
    data->ram[0] = 1;
    data->ram[0x7FFFF] = 2;
    data->ram[0x12345] = 3;
    instance.Out(0x7E00, 0x00);  // the Gate Array alone at A8 clear arms the cursor report
    ASSERT_EQ(data->cursorArmed, 1);

    // The result mirrors the argument: false for unplugging, true for plugging in. Unplugging goes
    // first because it must find the marks still there and leave them for the second half to
    // clear.
    EXPECT_FALSE(Loaded().ActivatePlugin(instance.record(), false));
    EXPECT_EQ(data->ram[0], 1);
    EXPECT_EQ(data->ram[0x7FFFF], 2);
    EXPECT_EQ(data->cursorArmed, 1);

    EXPECT_TRUE(Loaded().ActivatePlugin(instance.record(), true));
    EXPECT_TRUE(std::all_of(data->ram, data->ram + sizeof data->ram,
                            [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(data->cursorArmed, 0);
}

TEST(Reset, ClearsTheLatchesAndTheGeneratorKeepsEverythingElse) {
    Instance instance;
    PluginData* data = instance.record();
    // Each thing Reset has to clear is first given a value other than its cleared one; otherwise
    // the checks below would pass without Reset doing anything.
    instance.Out(0x7E00, 0x8C);  // rmr, cursor armed
    instance.Out(0x7E00, 0xA3);  // rmr2, still armed
    instance.Out(0xDF00, 0xE5);  // romSelect
    instance.Out(0xF988, 8);
    instance.Out(0xF888, 15);
    data->ram[0x4242] = 0x42;
    data->cartridgeChanged = 1;
    // Needs the report armed by the writes to &7E00 above; while disarmed, this would leave
    // nothing pending for Reset to drop.
    Loaded().Cursor(instance.record());
    const PluginHeader before = *Header(instance.record());

    Loaded().Reset(instance.record());
    EXPECT_EQ(data->rmr, 0);
    EXPECT_EQ(data->rmr2, 0);
    EXPECT_EQ(data->romSelect, 0);
    EXPECT_EQ(data->cursorPending, 0);
    EXPECT_EQ(data->ym.registers[8], 0);
    // The mixer's reset value is all ones, not zero: its bits switch sound off, so clearing it
    // would turn everything on.
    EXPECT_EQ(data->ym.mixer, 0xFFu);

    EXPECT_EQ(data->ram[0x4242], 0x42);
    EXPECT_EQ(data->cursorArmed, 1);
    EXPECT_EQ(data->cartridgeChanged, 1u);
    EXPECT_EQ(data->mutex, instance.mutex());
    // Compares the header's bytes, so its text pointers and view must be the same addresses, not
    // merely equal in content.
    EXPECT_EQ(memcmp(&before, Header(instance.record()), sizeof before), 0);
    // &08 alone also shows that the cursor report was dropped, as &0A would mean that both events
    // were still pending.
    EXPECT_EQ(instance.Emulate(), 0x08u);  // the change is still reported
}

TEST(EmptyEntryPoints, ReturnAtOnceAndTouchNothing) {
    Instance instance;
    // A byte copy of the whole record, RAM included, taken before the calls, so that a change to
    // any field shows without naming the fields.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(instance.record()),
                                reinterpret_cast<uint8_t*>(instance.record()) + sizeof(PluginData));
    const Module& m = Loaded();
    uint8_t byte = 0x5A;
    m.Printer(instance.record(), 0x41);
    m.Joystick(instance.record(), &byte);
    m.AnalogInput(instance.record(), 1, &byte);
    m.AcknowledgeInterrupt(instance.record());
    m.ReturnInterrupt(instance.record());
    // The null list is deliberate: an entry point that does nothing must not follow it.
    m.HostGamepadList(instance.record(), nullptr);
    m.HostGamepadEvent(instance.record(), 0, 1, 2, 3);
    m.HostMouseEvent(instance.record(), 1, 2, 3);
    m.HostLightDeviceDiodePulse(instance.record(), 1, 2);
    m.HostLightDeviceButton(instance.record(), true);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(memcmp(before.data(), instance.record(), sizeof(PluginData)), 0);
}

}  // namespace
