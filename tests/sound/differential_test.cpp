// YMData against the reference model on long runs of random bus traffic:
// the same state, field by field, after every bus cycle and every tick, and
// the same bytes read back. The traffic favours short periods, so that tone
// counters wrap, noise steps and envelope cycles of every shape end many
// times within a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "ReferenceYM.h"
#include "sound/YMZ294.h"

namespace {

// The first field that differs, or "" when the states agree.
std::string Difference(const YMData& ym, const reference::YM& ref) {
    std::string difference;
    auto check = [&difference](const char* name, uint32_t a, uint32_t b) {
        if (a != b && difference.empty())
            difference =
                std::string(name) + ": " + std::to_string(a) + " against " + std::to_string(b);
    };
    for (int c = 0; c < 3; ++c) {
        check("level", ym.level[c], ref.level[c]);
        check("tonePeriod", ym.tone[c].tonePeriod, ref.tone[c].tonePeriod);
        check("toneLimit", ym.tone[c].toneLimit, ref.tone[c].toneLimit);
        check("amplitude", ym.amplitude[c], ref.amplitude[c]);
        check("toneCounter", ym.toneCounter[c], ref.toneCounter[c]);
        check("toneOutput", ym.toneOutput[c], ref.toneOutput[c]);
    }
    for (int r = 0; r < 16; ++r) check("registers", ym.registers[r], ref.registers[r]);
    check("selectedRegister", ym.selectedRegister, ref.selectedRegister);
    check("noisePeriod", ym.noisePeriod, ref.noisePeriod);
    check("mixer", ym.mixer, ref.mixer);
    check("envelopeLevel", ym.envelopeLevel, ref.envelopeLevel);
    check("envelopePeriod", ym.envelopePeriod, ref.envelopePeriod);
    check("envelopeShape", ym.envelopeShape, ref.envelopeShape);
    check("envelopeRising", ym.envelopeRising, ref.envelopeRising);
    check("envelopeHeld", ym.envelopeHeld, ref.envelopeHeld);
    check("noiseCounter", ym.noiseCounter, ref.noiseCounter);
    check("envelopeCounter", ym.envelopeCounter, ref.envelopeCounter);
    check("envelopeStep", ym.envelopeStep, ref.envelopeStep);
    check("noiseOutput", ym.noiseOutput, ref.noiseOutput);
    check("noiseShift", ym.noiseShift, ref.noiseShift);
    return difference;
}

class Traffic {
public:
    explicit Traffic(uint32_t seed) : fRandom(seed) {}

    uint32_t Below(uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(fRandom);
    }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

    // Mostly the registers that exist, now and then one of the numbers past
    // them (14, 15, 16 and up) that must store nothing.
    uint8_t Register() { return OneIn(16) ? uint8_t(14 + Below(242)) : uint8_t(Below(14)); }

    // Short periods and the zero values of the zero rules, often.
    uint8_t Value(uint8_t r) {
        if (OneIn(3)) return uint8_t(Below(256));
        switch (r) {
            case 0:
            case 2:
            case 4:
                return uint8_t(Below(12));
            case 1:
            case 3:
            case 5:
                return OneIn(4) ? uint8_t(Below(16)) : 0;
            case 6:
                return uint8_t(Below(40));
            case 11:
                return uint8_t(Below(6));
            case 12:
                return OneIn(8) ? uint8_t(Below(3)) : 0;
            default:
                return uint8_t(Below(256));
        }
    }

    // Ticks until the next bus cycle: mostly a few, now and then many.
    uint32_t Gap() { return OneIn(20) ? Below(1000) : Below(40); }

private:
    std::mt19937 fRandom;
};

TEST(YMDifferential, RandomTrafficMatchesTheReferenceModel) {
    uint64_t ticks = 0;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Traffic traffic(seed);
        YMData ym{};
        YMInit(&ym);
        reference::YM ref{};
        reference::Reset(&ref);
        ASSERT_EQ(Difference(ym, ref), "") << "after YMInit";

        for (int event = 0; event < 6000; ++event) {
            const uint32_t kind = traffic.Below(100);
            std::string what;
            if (kind < 1) {
                YMReset(&ym);
                reference::Reset(&ref);
                what = "YMReset";
            } else if (kind < 6) {
                // A read (any mode byte with bits 0 and 1 at 01) or an idle
                // cycle, into a byte that shows when it is left alone.
                const uint8_t mode = uint8_t(traffic.Below(64) << 2 | traffic.Below(2));
                uint8_t a = 0xA5, b = 0xA5;
                YMAccess(&ym, &a, mode);
                reference::Access(&ref, &b, mode);
                ASSERT_EQ(a, b) << "bus mode " << int{mode} << " event " << event;
                what = "read";
            } else if (kind < 40) {
                uint8_t r = traffic.Register();
                uint8_t v = traffic.Value(r);
                uint8_t rr = r, vv = v;
                YMAccess(&ym, &r, 3);
                reference::Access(&ref, &rr, 3);
                YMAccess(&ym, &v, 2);
                reference::Access(&ref, &vv, 2);
                what = "write " + std::to_string(rr) + " = " + std::to_string(vv);
            } else {
                const uint32_t gap = traffic.Gap();
                for (uint32_t t = 0; t < gap; ++t) {
                    YMTick(&ym);
                    reference::Tick(&ref);
                    const std::string difference = Difference(ym, ref);
                    ASSERT_EQ(difference, "")
                        << "tick " << t << " of " << gap << ", event " << event;
                }
                ticks += gap;
                continue;
            }
            ASSERT_EQ(Difference(ym, ref), "") << what << ", event " << event;
        }
    }
    EXPECT_GT(ticks, 2000000u) << ticks;
}

}  // namespace
