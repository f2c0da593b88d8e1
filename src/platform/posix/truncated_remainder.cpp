#include "platform/posix/truncated_remainder.h"

#include <stdint.h>
#include <string.h>

namespace ml {
namespace posix {

namespace {

const uint64_t kSign = 1ull << 63;
const uint64_t kImplicitBit = 1ull << 52;
const uint64_t kFraction = kImplicitBit - 1;
const uint64_t kExponentAll = 0x7ffull << 52;

uint64_t Bits(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The significand with its leading bit at kImplicitBit, and the exponent that goes with it:
// the magnitude is significand * 2^(exponent - 1075), subnormals included.
void Split(uint64_t magnitude, uint64_t& significand, int& exponent) {
    exponent = static_cast<int>(magnitude >> 52);
    if (exponent != 0) {
        significand = (magnitude & kFraction) | kImplicitBit;
        return;
    }
    significand = magnitude;
    exponent = 1;
    while (!(significand & kImplicitBit)) {
        significand <<= 1;
        --exponent;
    }
}

}  // namespace

double TruncatedRemainder(double x, double y) noexcept {
    uint64_t x_bits = Bits(x), sign = x_bits & kSign;
    uint64_t x_magnitude = x_bits & ~kSign, y_magnitude = Bits(y) & ~kSign;
    if (x_magnitude >= kExponentAll || y_magnitude > kExponentAll || y_magnitude == 0)
        return FromBits(kExponentAll | (1ull << 51));
    if (x_magnitude < y_magnitude) return x;
    if (x_magnitude == y_magnitude) return FromBits(sign);

    // Long division, one bit a step: what is left stays below twice the divisor.
    uint64_t rest, divisor;
    int x_exponent, exponent;
    Split(x_magnitude, rest, x_exponent);
    Split(y_magnitude, divisor, exponent);
    for (; x_exponent > exponent; --x_exponent) {
        if (rest >= divisor) rest -= divisor;
        rest <<= 1;
    }
    if (rest >= divisor) rest -= divisor;
    if (rest == 0) return FromBits(sign);
    while (!(rest & kImplicitBit)) {
        rest <<= 1;
        --exponent;
    }
    // The remainder is a whole multiple of the smaller operand's last place: a subnormal one
    // loses only zero bits in the shift.
    if (exponent > 0)
        return FromBits(sign | static_cast<uint64_t>(exponent) << 52 | (rest & kFraction));
    return FromBits(sign | rest >> (1 - exponent));
}

}  // namespace posix
}  // namespace ml
