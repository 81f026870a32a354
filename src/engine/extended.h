#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

// The x87 unit's long double on x86; elsewhere (or when a build asks for it, to test it on
// x86) the software type.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(RIMGLOW_SOFT_EXTENDED)
#define RIMGLOW_X87_EXTENDED 1
#else
#define RIMGLOW_X87_EXTENDED 0
#include "engine/soft_extended.h"
#endif

// The colour model is defined on 80-bit extended arithmetic (64-bit significand, round to
// nearest with ties to even, one operation at a time), with some intermediates rounded to
// double when they are stored. Every result byte depends on that rounding, so all of it lives
// here. On x86 that is the x87 unit's long double, as long as the thread's control word asks
// for 64 bits and rounding to nearest (ModelScope sees to that). Elsewhere long double is
// something else (IEEE binary128 on 64-bit ARM: with 113 bits some intermediates round
// differently, and some results change), so an exact software type with the same operations
// stands in, and nothing else changes.
namespace rimglow::engine::extended {

#if RIMGLOW_X87_EXTENDED
using Extended = long double;
inline constexpr bool kHardware = true;
inline constexpr int kDigits = std::numeric_limits<Extended>::digits;
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest);
// The step of the automatic saturation search: the extended value nearest to 0.01, slightly
// below it, not the double 0.01.
inline constexpr Extended kStep001 = 0x1.47ae147ae147ae14p-7L;
#else
using Extended = SoftExtended;
inline constexpr bool kHardware = false;
inline constexpr int kDigits = 64;
inline constexpr Extended kStep001 = Extended::fromParts(0xa3d70a3d70a3d70a, -70);
#endif
static_assert(kDigits == 64,
              "the colour model rounds every operation to a 64-bit significand "
              "(the x87 extended format); long double is not that here");
// 2^(digits - 1), taken from the type: see roundHalfEven.
inline constexpr Extended kRoundingShift = static_cast<Extended>(std::uint64_t{1} << (kDigits - 1));
static_assert(std::numeric_limits<double>::digits == 53);
static_assert(std::numeric_limits<float>::digits == 24);

// Rounds an extended value to double, as a store into a double variable does. The volatile
// store keeps an optimiser (or an x87 code generator) from carrying the wider value on.
inline double storeDouble(Extended value) {
    volatile double stored = static_cast<double>(value);
    return stored;
}

// Rounds an extended value to single precision, as a store into a float variable does.
inline float storeFloat(Extended value) {
    volatile float stored = static_cast<float>(value);
    return stored;
}

// round(): the nearest integer, an exact half going to the even neighbour. Adding
// 2^(digits - 1) = 2^63 leaves no bits below the unit in the significand, so the addition
// itself rounds to an integer, half to even, like every other operation of the colour path;
// taking it off again is exact. (floorl would do as well, but it is an out-of-line call for
// some compilers and the colour search rounds hundreds of times per zone.) The whole number
// then goes to an integer by way of double, which holds it exactly: an x87 conversion would
// switch the control word twice. Precondition: |x| < 2^53.
inline std::int64_t roundHalfEven(Extended x) {
    const Extended rounded =
        x < 0 ? (x - kRoundingShift) + kRoundingShift : (x + kRoundingShift) - kRoundingShift;
    return static_cast<std::int64_t>(static_cast<double>(rounded));
}

// Holds the current thread's arithmetic to the colour model for the life of the scope, and
// checks it: every entry of the colour path opens one. The x87 control word belongs to the
// thread, and a thread need not have 64 bits: Windows starts new threads at 53, and a library
// or driver may set it. Where the word asks for less than 64 bits or for another rounding,
// the scope sets it and gives the caller's word back at its end; that costs one read of the
// word per call when nothing is wrong. The first scope, and every one that had to set the
// word, also checks the arithmetic itself and throws rimglow::Error if it still does not round
// to 64 bits (an emulator that does not carry out x87 precision, for one), rather than send
// wrong colours.
class ModelScope {
  public:
    ModelScope() {
#if RIMGLOW_X87_EXTENDED
        unsigned short word = 0;
        __asm__ volatile("fnstcw %0" : "=m"(word));
        if ((word & kModelMask) != kModelBits || !verified.load(std::memory_order_relaxed)) {
            enter(word);
        }
#else
        if (!verified.load(std::memory_order_relaxed)) {
            enter(0);
        }
#endif
    }
    ~ModelScope() {
        if (restore_) {
            leave();
        }
    }
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;

  private:
    // The x87 control word: precision control in bits 8-9 (11 = 64 bits), rounding control in
    // bits 10-11 (00 = to nearest).
    static constexpr unsigned short kModelMask = 0x0f00;
    static constexpr unsigned short kModelBits = 0x0300;
    // Whether the arithmetic has been checked; the same on every thread (see above).
    static inline std::atomic<bool> verified = false;

    void enter(unsigned short word);  // sets the word where needed, and checks
    void leave();                     // gives the caller's word back

    [[maybe_unused]] unsigned short saved_ = 0;  // x87 only
    bool restore_ = false;
};

// Whether extended arithmetic on this thread, as it stands, rounds to 64 bits and to nearest:
// a few operations whose results differ otherwise.
bool arithmeticIsExact();

}  // namespace rimglow::engine::extended
