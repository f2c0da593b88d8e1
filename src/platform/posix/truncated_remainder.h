// The remainder of a division truncated toward zero, exactly, as C's fmod gives it.
#ifndef MULTILANG_POSIX_TRUNCATED_REMAINDER_H
#define MULTILANG_POSIX_TRUNCATED_REMAINDER_H

namespace ml {
namespace posix {

// x - n * y for the integer n of x / y truncated, with x's sign; NaN when x is infinite, y is
// zero or either is NaN; x when y is infinite. Sets no errno.
double TruncatedRemainder(double x, double y) noexcept;

}  // namespace posix
}  // namespace ml

#endif
