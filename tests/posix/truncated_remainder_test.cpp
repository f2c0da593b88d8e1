// The shipped library's fmod, for pugixml's XPath `mod`: bit for bit what libm's gives.
#include "platform/posix/truncated_remainder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <random>

namespace {

using ml::posix::TruncatedRemainder;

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

void ExpectSameAsLibm(double x, double y) {
    double expected = fmod(x, y), got = TruncatedRemainder(x, y);
    if (isnan(expected)) {
        EXPECT_TRUE(isnan(got)) << x << " mod " << y << " gave " << got;
    } else {
        EXPECT_EQ(Bits(got), Bits(expected)) << x << " mod " << y << " gave " << got;
    }
}

TEST(TruncatedRemainder, EdgeCasesAsLibm) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double least = std::numeric_limits<double>::denorm_min();
    const double greatest = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::min();
    const double values[] = {0.0,   -0.0,   1.0,      -1.0,       5.5,       -5.5,  3.0,
                             0.1,   1e300,  -1e-300,  least,      -least,    tiny,  tiny * 3,
                             least * 7, greatest, -greatest, 12345.678, 2.5e-310, inf, -inf,
                             nan};
    for (double x : values)
        for (double y : values) ExpectSameAsLibm(x, y);
}

// Random bit patterns of every exponent, and operands close in size, where the long division
// runs from none to a couple of thousand steps.
TEST(TruncatedRemainder, RandomOperandsAsLibm) {
    std::mt19937_64 random(20240105);
    for (int i = 0; i < 200000; ++i) {
        double x = FromBits(random()), y = FromBits(random());
        ExpectSameAsLibm(x, y);
        ExpectSameAsLibm(x, FromBits(Bits(x) + (random() % 1024) - 512));
        if (isnormal(x) && isnormal(y))
            ExpectSameAsLibm(x, ldexp(y, ilogb(x) - ilogb(y) - static_cast<int>(random() % 60)));
    }
}

}  // namespace
