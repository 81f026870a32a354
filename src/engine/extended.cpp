#include "engine/extended.h"

#include <cmath>

#include "common/error.h"

namespace rimglow::engine::extended {

namespace {

#if RIMGLOW_X87_EXTENDED
void setControlWord(unsigned short word) {
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}
#endif

// A value the compiler cannot see through, so that the probe below is computed at run time,
// in the thread's own arithmetic, and not folded at compile time in the compiler's.
template <class T>
T opaque(T value) {
    __asm__ volatile("" : "+m"(value));
    return value;
}

}  // namespace

bool arithmeticIsExact() {
    const Extended one = opaque(Extended(1.0));
    const Extended ulp = opaque(Extended(std::ldexp(1.0, -63)));            // one unit at 1
    const Extended half = opaque(Extended(std::ldexp(1.0, -64)));           // half a unit
    const Extended threeQuarters = opaque(Extended(std::ldexp(3.0, -65)));  // 3/4 of a unit
    // 64 bits: the last bit of a significand survives (53 bits lose it).
    const bool keepsLastBit = (one + ulp) - one == ulp;
    // Exactly half a unit goes to the even neighbour (and more than 64 bits would keep it).
    const bool tieToEven = one + half == one && (one + ulp) + half == one + 2 * ulp;
    // More than half a unit goes up, in both directions (not truncated, not always down or up).
    const bool nearest = one + threeQuarters == one + ulp && -one - threeQuarters == -(one + ulp);
    return keepsLastBit && tieToEven && nearest;
}

void ModelScope::enter([[maybe_unused]] unsigned short word) {
#if RIMGLOW_X87_EXTENDED
    if ((word & kModelMask) != kModelBits) {
        saved_ = word;
        restore_ = true;
        setControlWord(static_cast<unsigned short>((word & ~kModelMask) | kModelBits));
    }
#endif
    // The arithmetic itself is checked once, and again whenever the control word had to be set:
    // what could still be wrong then (an emulator that ignores the x87 precision) is the same
    // on every thread.
    if (restore_ || !verified.load(std::memory_order_relaxed)) {
        if (!arithmeticIsExact()) {
            leave();
            throw Error(
                "Die Gleitkommarechnung dieses Rechners rundet nicht auf 64 Bit genau, die "
                "Farben wären falsch");
        }
        verified.store(true, std::memory_order_relaxed);
    }
}

void ModelScope::leave() {
#if RIMGLOW_X87_EXTENDED
    if (restore_) {
        setControlWord(saved_);
        restore_ = false;
    }
#endif
}

}  // namespace rimglow::engine::extended
