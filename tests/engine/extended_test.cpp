// The arithmetic under the colour model: the software extended type against the x87 unit, and
// the colour path on a thread whose x87 control word asks for 53 bits.
#include "engine/extended.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/correction.h"
#include "engine/hls.h"
#include "engine/soft_extended.h"

#ifdef _WIN32
#include <windows.h>

#include <memory>
#endif

namespace rimglow::engine {
namespace {

using extended::SoftExtended;

SoftExtended power(int exponent) {
    return SoftExtended::fromParts(1, exponent);
}

// The x87 value nearest to 0.01, the step of the automatic saturation search.
constexpr SoftExtended kStep = SoftExtended::fromParts(0xa3d70a3d70a3d70a, -70);

// Worked values of the software type that hold on every platform, each one a place where
// rounding to 53 or to 113 bits would give something else.
TEST(SoftExtended, RoundsEveryOperationToA64BitSignificand) {
    const SoftExtended one = 1;
    // The last bit of 64 survives, half a unit ties to even, more than half goes up.
    EXPECT_EQ((one + power(-63)) - one, power(-63));
    EXPECT_EQ(one + power(-64), one);
    EXPECT_EQ((one + power(-63)) + power(-64), one + power(-62));
    EXPECT_EQ(one + SoftExtended::fromParts(3, -65), one + power(-63));
    EXPECT_EQ(-one - SoftExtended::fromParts(3, -65), -(one + power(-63)));
    // 1/3: 0xaaaa...aaab * 2^-65, the last bit rounded up.
    EXPECT_EQ(one / 3, SoftExtended::fromParts(0xaaaaaaaaaaaaaaab, -65));
    // The product of two 64-bit significands, rounded: (2^64 - 1)^2 = 2^128 - 2^65 + 1.
    const SoftExtended all = SoftExtended::fromParts(0xffffffffffffffff, 0);
    EXPECT_EQ(all * all, SoftExtended::fromParts(0xfffffffffffffffe, 64));
}

TEST(SoftExtended, StoresRoundFromTheRounded64BitValue) {
    const SoftExtended one = 1;
    // 1 + 2^-53 + 2^-65 is 1 + 2^-53 in 64 bits, a tie for a double, which goes to 1: the
    // stored double is rounded twice, as the x87 unit does, not once from the exact sum.
    EXPECT_EQ(static_cast<double>((one + power(-53)) + power(-65)), 1.0);
    EXPECT_EQ(static_cast<double>(one + power(-53) + power(-52)), 1.0 + std::ldexp(1.0, -51));
    EXPECT_EQ(static_cast<float>(one + kStep), 1.01f);
    EXPECT_EQ(static_cast<double>(SoftExtended(-2.5)), -2.5);
    EXPECT_EQ(static_cast<double>(SoftExtended(4575) / 510), 4575.0 / 510);
    EXPECT_TRUE(std::signbit(static_cast<double>(-SoftExtended(0))));
    EXPECT_FALSE(std::signbit(static_cast<double>(SoftExtended(3) - 3)));
}

TEST(SoftExtended, ComparesByValue) {
    const std::array<SoftExtended, 7> ascending = {SoftExtended(-1e9),
                                                   SoftExtended(-1),
                                                   -power(-70),
                                                   SoftExtended(0),
                                                   power(-70),
                                                   SoftExtended(1),
                                                   SoftExtended(1) + power(-63)};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
            EXPECT_EQ(ascending[i] <= ascending[j], i <= j) << i << " " << j;
        }
    }
    EXPECT_EQ(SoftExtended(0), -SoftExtended(0));
}

#if defined(__i386__) || defined(__x86_64__)
// The x87 unit's own rounding is the reference: the same operations on the same operands must
// give the same bits, also in the awkward places (long runs of ones or zeros below the last
// bit, near ties, cancellation, exponents far apart).
SoftExtended fromX87(long double x) {
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&x) + 8, sizeof signAndExponent);
    const SoftExtended magnitude =
        significand == 0
            ? SoftExtended(0)
            : SoftExtended::fromParts(significand, (signAndExponent & 0x7fff) - 16383 - 63);
    return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

long double awkwardOperand(std::mt19937_64& random) {
    std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const int pattern = static_cast<int>(random() % 5);
    const int run = static_cast<int>(random() % 62);
    if (pattern == 1) {
        significand &= ~((std::uint64_t{1} << run) - 1);  // zeros at the bottom
    } else if (pattern == 2) {
        significand |= (std::uint64_t{1} << run) - 1;  // ones at the bottom
    } else if (pattern == 3) {
        significand = (std::uint64_t{1} << 63) | (random() % 4);  // just above a power of two
    }
    const int exponent = random() % 4 == 0 ? static_cast<int>(random() % 8) - 4
                                           : static_cast<int>(random() % 120) - 60;
    long double value = std::ldexp(static_cast<long double>(significand), exponent - 63);
    if (pattern == 4) {
        value = static_cast<long double>(static_cast<std::int64_t>(random() % 2000000) - 1000000);
    }
    return random() % 2 == 0 ? value : -value;
}

TEST(SoftExtended, RoundsAsTheX87UnitDoes) {
    ASSERT_TRUE(extended::arithmeticIsExact());
    EXPECT_EQ(fromX87(0.01L), kStep);
#if RIMGLOW_X87_EXTENDED
    EXPECT_EQ(fromX87(extended::kStep001), kStep);
#endif
    std::mt19937_64 random(20261217);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i) {
        const long double a = awkwardOperand(random);
        const long double b = awkwardOperand(random);
        const SoftExtended sa = fromX87(a);
        const SoftExtended sb = fromX87(b);
        // volatile: each result leaves the register rounded to the unit's 64 bits.
        volatile long double sum = a + b;
        volatile long double difference = a - b;
        volatile long double product = a * b;
        volatile long double quotient = b != 0 ? a / b : 0;
        const bool same = sa + sb == fromX87(sum) && sa - sb == fromX87(difference) &&
                          sa * sb == fromX87(product) && (b == 0 || sa / sb == fromX87(quotient)) &&
                          static_cast<double>(sa * sb) == static_cast<double>(product) &&
                          static_cast<double>(sa - sb) == static_cast<double>(difference) &&
                          (sa < sb) == (a < b) && (sa == sb) == (a == b);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << static_cast<double>(a) << " and "
                          << static_cast<double>(b);
        }
        const float narrow = static_cast<float>(static_cast<double>(a) * 1e-20);
        EXPECT_EQ(static_cast<float>(SoftExtended(narrow) + kStep),
                  static_cast<float>(static_cast<long double>(narrow) + 0.01L));
    }
}
#endif

// In HLSToRGB(38, 260, 3074) M2 = (L + S) - (L * S + 120) / 240 is 3334 - 3330.67, and the
// green channel's level Y is exactly 29.5 in exact arithmetic: the last bit of the extended
// quotient decides. With 64 bits M2 is stored as 3.33333333333333304, Y comes out just below
// 29.5 and the channel is 31; rounded to 113 bits (long double on 64-bit ARM), M2 is
// 3.33333333333333348, Y is 29.5, rounds to 30, and the channel is 32.
TEST(ExtendedModel, ANearTieComesOutAsWith64Bits) {
    EXPECT_EQ(HLSToRGB(38, 260, 3074), packColour(4, 31, 255));
    EXPECT_EQ(HLSToRGB(122, 260, 3074), packColour(255, 31, 4));
}

// The colours of one thread: a few worked conversions and corrections, each of which comes out
// wrong when the thread's arithmetic rounds to 53 bits.
struct ThreadColours {
    std::vector<Hls> hls;
    std::vector<Colour> back;
    std::vector<std::array<std::uint8_t, 3>> targets;
    bool exactBefore = false;
    bool exactAfter = false;
    unsigned startingWord = 0;
    unsigned wordAfter = 0;
};

// Colours with their worked H, L, S, and the colour that comes back from those.
constexpr std::array<Colour, 4> kConverted = {packColour(200, 100, 50), packColour(10, 20, 30),
                                              packColour(17, 0, 0), packColour(230, 180, 140)};
// Colours with their worked targets under the designed setup (automatic saturation).
constexpr std::array<Colour, 4> kCorrected = {packColour(200, 100, 50), packColour(10, 20, 30),
                                              packColour(137, 228, 1), packColour(128, 128, 128)};

void computeColours(ThreadColours& out) {
    for (const Colour colour : kConverted) {
        const Hls hls = RGBToHLS(colour);
        out.hls.push_back(hls);
        out.back.push_back(HLSToRGB(hls.h, hls.l, hls.s));
    }
    // Green 4, not 5: M2 and M1 held as doubles put Y just below 3.5.
    out.back.push_back(HLSToRGB(8, 5, 136));
    const setup::Setup designed;
    for (const Colour colour : kCorrected) {
        out.targets.push_back(correctColour(colour, designed).target);
    }
}

void expectWorkedColours(const ThreadColours& got) {
    EXPECT_EQ(got.hls,
              (std::vector<Hls>{{13, 118, 144}, {140, 19, 120}, {0, 8, 240}, {18, 175, 155}}));
    EXPECT_EQ(got.back, (std::vector<Colour>{packColour(201, 100, 50), packColour(10, 22, 31),
                                             packColour(18, 0, 0), packColour(230, 182, 143),
                                             packColour(9, 4, 3)}));
    EXPECT_EQ(got.targets, (std::vector<std::array<std::uint8_t, 3>>{
                               {249, 81, 0}, {0, 22, 41}, {143, 254, 230}, {128, 128, 128}}));
}

TEST(ExtendedModel, AFreshThreadGetsTheWorkedColours) {
    ThreadColours colours;
    std::thread([&colours] {
        colours.exactBefore = extended::arithmeticIsExact();
        computeColours(colours);
    }).join();
    expectWorkedColours(colours);
}

#if defined(__i386__) || defined(__x86_64__)
// The x87 control word: precision control in bits 8-9 (10 = 53 bits, 11 = 64 bits).
constexpr unsigned kPrecisionMask = 0x0300;
constexpr unsigned kPrecision53 = 0x0200;

unsigned controlWord() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void setControlWord(unsigned word) {
    const auto value = static_cast<unsigned short>(word);
    __asm__ volatile("fldcw %0" : : "m"(value) : "memory");
}

// Runs the colour path on a thread at 53 bits, and looks at the thread's arithmetic and its
// control word before and after.
void coloursOnThisThread(ThreadColours& out) {
    out.exactBefore = extended::arithmeticIsExact();
    computeColours(out);
    out.wordAfter = controlWord();
    out.exactAfter = extended::arithmeticIsExact();
}

void expectExactAt53Bits(const ThreadColours& colours) {
    // The thread was really at 53 bits, before and after the colour path ran (which matters
    // only where the colour path runs on the x87 unit).
    EXPECT_EQ(colours.exactBefore, !extended::kHardware);
    EXPECT_EQ(colours.exactAfter, !extended::kHardware);
    EXPECT_EQ(colours.wordAfter & kPrecisionMask, kPrecision53);
    expectWorkedColours(colours);
}

TEST(ExtendedModel, AThreadAt53BitsGetsTheWorkedColours) {
    ThreadColours colours;
    std::thread([&colours] {
        colours.startingWord = controlWord();
        setControlWord((colours.startingWord & ~kPrecisionMask) | kPrecision53);
        coloursOnThisThread(colours);
    }).join();
    expectExactAt53Bits(colours);
}

#ifdef _WIN32
DWORD WINAPI windowsThread(void* data) {
    auto& colours = *static_cast<ThreadColours*>(data);
    colours.startingWord = controlWord();
    coloursOnThisThread(colours);
    return 0;
}

// A thread that Windows itself makes starts with the precision control at 53 bits (MinGW-w64's
// start-up code sets 64 for the first thread, and std::thread's threads have 64 as well): the
// thread is left as Windows made it.
TEST(ExtendedModel, AWindowsThreadGetsTheWorkedColours) {
    ThreadColours colours;
    const std::unique_ptr<void, decltype(&CloseHandle)> thread(
        CreateThread(nullptr, 0, windowsThread, &colours, 0, nullptr), &CloseHandle);
    ASSERT_NE(thread.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(colours.startingWord & kPrecisionMask, kPrecision53);
    expectExactAt53Bits(colours);
}
#endif
#endif

}  // namespace
}  // namespace rimglow::engine
