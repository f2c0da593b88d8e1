// The seam's conversion formatter on POSIX: the portable UTF-16 one, as the C run-time has none.
#include "formats/format_conversion.h"
#include "platform/platform.h"

namespace ml {
namespace platform {

int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion,
                     FormatValue value) {
    return formats::FormatConversion(out, capacity, conversion, value);
}

}  // namespace platform
}  // namespace ml
