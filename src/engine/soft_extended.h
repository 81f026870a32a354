#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstdlib>

// A floating-point number with a 64-bit significand, every operation rounded to nearest with
// ties to even: the x87 extended format's arithmetic, in integers. It stands in for long
// double where that is not the x87 format (64-bit ARM has IEEE binary128 there, whose 113 bits
// round some of the colour model's intermediates differently). Being integer code, it depends
// on no rounding mode or precision setting of the processor.
//
// Only what the colour model needs: finite values, +, -, *, /, comparisons, exact conversion
// from integers, float and double, rounding conversion to float and double. The model's values
// stay far from overflow and from the subnormal range; a value there is a fault and aborts.
namespace rimglow::engine::extended {

class SoftExtended {
  public:
    __extension__ typedef unsigned __int128 u128;  // GCC and Clang have it on 64-bit targets

    constexpr SoftExtended() = default;

    template <std::integral T>
    constexpr SoftExtended(T value) {  // NOLINT: converts implicitly, as long double does
        if (value == 0) {
            return;
        }
        negative_ = value < 0;
        // The magnitude as unsigned, also for the most negative value.
        const auto magnitude = negative_ ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                         : static_cast<std::uint64_t>(value);
        const int shift = std::countl_zero(magnitude);
        significand_ = magnitude << shift;
        exponent_ = -shift;
    }

    constexpr SoftExtended(double value) {  // NOLINT: exact, as for long double
        const auto bits = std::bit_cast<std::uint64_t>(value);
        negative_ = (bits >> 63) != 0;
        const int biased = static_cast<int>((bits >> 52) & 0x7ff);
        std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (biased == 0x7ff) {
            std::abort();  // infinity or NaN: never part of the colour model
        }
        int exponent = biased - 1075;
        if (biased == 0) {
            exponent = -1074;
        } else {
            fraction |= std::uint64_t{1} << 52;
        }
        if (fraction == 0) {
            return;  // a signed zero
        }
        const int shift = std::countl_zero(fraction);
        significand_ = fraction << shift;
        exponent_ = exponent - shift;
    }

    constexpr SoftExtended(float value)  // NOLINT: exact, as for long double
        : SoftExtended(static_cast<double>(value)) {}

    // significand * 2^exponent; the significand need not be normalised.
    static constexpr SoftExtended fromParts(std::uint64_t significand, int exponent) {
        SoftExtended result(significand);
        if (significand != 0) {
            result.exponent_ += exponent;
        }
        return result;
    }

    constexpr explicit operator double() const { return toDouble(); }
    constexpr explicit operator float() const { return toFloat(); }

    friend constexpr SoftExtended operator-(SoftExtended a) {
        a.negative_ = !a.negative_;
        return a;
    }
    friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return sum(a, b); }
    friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return sum(a, -b); }

    friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.isZero() || b.isZero()) {
            return signedZero(negative);
        }
        const u128 product = static_cast<u128>(a.significand_) * b.significand_;
        return rounded(negative, product, a.exponent_ + b.exponent_, false);
    }

    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) {
        if (b.isZero()) {
            std::abort();  // the colour model divides by nonzero constants only
        }
        const bool negative = a.negative_ != b.negative_;
        if (a.isZero()) {
            return signedZero(negative);
        }
        // Both significands lie in [2^63, 2^64), so the quotient of a * 2^64 by b has 64 or
        // 65 bits; one more step of long division makes sure that there are 65, so that a
        // rounding bit and the sticky remainder decide the rounding.
        u128 quotient = (static_cast<u128>(a.significand_) << 64) / b.significand_;
        u128 remainder = (static_cast<u128>(a.significand_) << 64) % b.significand_;
        int exponent = a.exponent_ - b.exponent_ - 64;
        if (quotient >> 64 == 0) {
            remainder <<= 1;
            quotient <<= 1;
            if (remainder >= b.significand_) {
                remainder -= b.significand_;
                quotient |= 1;
            }
            --exponent;
        }
        return rounded(negative, quotient, exponent, remainder != 0);
    }

    friend constexpr bool operator==(SoftExtended a, SoftExtended b) {
        if (a.isZero() || b.isZero()) {
            return a.isZero() && b.isZero();
        }
        return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ &&
               a.significand_ == b.significand_;
    }
    friend constexpr bool operator<(SoftExtended a, SoftExtended b) {
        if (a.isZero() && b.isZero()) {
            return false;
        }
        if (a.negative_ != b.negative_ || a.isZero() || b.isZero()) {
            // Different signs, or one side zero: the sign of the other side decides.
            if (a.isZero()) {
                return !b.negative_;
            }
            if (b.isZero()) {
                return a.negative_;
            }
            return a.negative_;
        }
        const bool smallerMagnitude = a.exponent_ != b.exponent_ ? a.exponent_ < b.exponent_
                                                                 : a.significand_ < b.significand_;
        const bool equal = a.exponent_ == b.exponent_ && a.significand_ == b.significand_;
        return !equal && (smallerMagnitude != a.negative_);
    }
    friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend constexpr bool operator<=(SoftExtended a, SoftExtended b) { return !(b < a); }
    friend constexpr bool operator>=(SoftExtended a, SoftExtended b) { return !(a < b); }

  private:
    constexpr bool isZero() const { return significand_ == 0; }

    static constexpr SoftExtended signedZero(bool negative) {
        SoftExtended zero;
        zero.negative_ = negative;
        return zero;
    }

    // The nearest value with a 64-bit significand to (-1)^negative * magnitude * 2^exponent,
    // plus a little more if sticky (bits below the magnitude that are not all zero); a tie goes
    // to the even significand.
    static constexpr SoftExtended rounded(bool negative, u128 magnitude, int exponent,
                                          bool sticky) {
        if (magnitude == 0) {
            return signedZero(negative);
        }
        const int top = 127 - (magnitude >> 64 != 0
                                   ? std::countl_zero(static_cast<std::uint64_t>(magnitude >> 64))
                                   : 64 + std::countl_zero(static_cast<std::uint64_t>(magnitude)));
        SoftExtended result;
        result.negative_ = negative;
        if (top <= 63) {
            // Fits: nothing is lost (a sticky remainder always comes with 65 bits or more).
            result.significand_ = static_cast<std::uint64_t>(magnitude) << (63 - top);
            result.exponent_ = exponent - (63 - top);
            return result;
        }
        const int drop = top - 63;
        auto kept = static_cast<std::uint64_t>(magnitude >> drop);
        const u128 rest = magnitude & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
            ++kept;
            if (kept == 0) {  // carried out of the top: 2^64
                kept = std::uint64_t{1} << 63;
                ++exponent;
            }
        }
        result.significand_ = kept;
        result.exponent_ = exponent + drop;
        return result;
    }

    static constexpr SoftExtended sum(SoftExtended a, SoftExtended b) {
        if (a.isZero() && b.isZero()) {
            // +0 unless both are -0, as in IEEE arithmetic rounding to nearest.
            return signedZero(a.negative_ && b.negative_);
        }
        if (a.isZero()) {
            return b;
        }
        if (b.isZero()) {
            return a;
        }
        const bool aLarger = a.exponent_ != b.exponent_ ? a.exponent_ > b.exponent_
                                                        : a.significand_ >= b.significand_;
        const SoftExtended& big = aLarger ? a : b;
        const SoftExtended& small = aLarger ? b : a;
        // 62 guard bits below both significands; whatever of the smaller one falls below them
        // is kept as a sticky lowest bit, which is far enough below the rounding position.
        constexpr int kGuard = 62;
        const u128 large = static_cast<u128>(big.significand_) << kGuard;
        const int distance = big.exponent_ - small.exponent_;
        u128 smaller = static_cast<u128>(small.significand_) << kGuard;
        if (distance >= 127) {
            smaller = 1;
        } else if (distance > 0) {
            const bool lost = (smaller & ((u128{1} << distance) - 1)) != 0;
            smaller = (smaller >> distance) | (lost ? 1 : 0);
        }
        const int exponent = big.exponent_ - kGuard;
        if (big.negative_ == small.negative_) {
            return rounded(big.negative_, large + smaller, exponent, false);
        }
        if (large == smaller) {
            return SoftExtended{};  // exact cancellation gives +0
        }
        return rounded(big.negative_, large - smaller, exponent, false);
    }

    // The nearest value with `digits` significand bits (ties to even), as that significand
    // and the exponent of its leading bit.
    struct Narrowed {
        std::uint64_t significand;
        int leading;
    };
    constexpr Narrowed narrowed(int digits) const {
        const int drop = 64 - digits;
        std::uint64_t kept = significand_ >> drop;
        const std::uint64_t rest = significand_ & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        int leading = exponent_ + 63;
        if (rest > half || (rest == half && (kept & 1) != 0)) {
            ++kept;
            if (kept >> digits != 0) {
                kept >>= 1;
                ++leading;
            }
        }
        return {kept, leading};
    }

    constexpr double toDouble() const {
        if (isZero()) {
            return negative_ ? -0.0 : 0.0;
        }
        const Narrowed n = narrowed(53);
        if (n.leading < -1022 || n.leading > 1023) {
            std::abort();  // subnormal or infinite as a double
        }
        const std::uint64_t bits = (std::uint64_t{negative_} << 63) |
                                   (static_cast<std::uint64_t>(n.leading + 1023) << 52) |
                                   (n.significand & ((std::uint64_t{1} << 52) - 1));
        return std::bit_cast<double>(bits);
    }

    constexpr float toFloat() const {
        if (isZero()) {
            return negative_ ? -0.0f : 0.0f;
        }
        const Narrowed n = narrowed(24);
        if (n.leading < -126 || n.leading > 127) {
            std::abort();  // subnormal or infinite as a float
        }
        const std::uint32_t bits = (std::uint32_t{negative_} << 31) |
                                   (static_cast<std::uint32_t>(n.leading + 127) << 23) |
                                   (static_cast<std::uint32_t>(n.significand) & ((1u << 23) - 1));
        return std::bit_cast<float>(bits);
    }

    bool negative_ = false;
    // The value is significand_ * 2^exponent_; a nonzero significand has its top bit set.
    std::uint64_t significand_ = 0;
    int exponent_ = 0;
};

}  // namespace rimglow::engine::extended
