// Linked into the shipped library alone: pugixml's XPath `mod` is its one call into libm, and a
// host that loads libm for it pays a library's load at each start. Hidden by the version script,
// so that the host's own fmod stays libm's.
#include "platform/posix/truncated_remainder.h"

extern "C" double fmod(double x, double y) { return ml::posix::TruncatedRemainder(x, y); }
