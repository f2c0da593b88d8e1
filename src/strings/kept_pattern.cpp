// The kept pattern's life: made on a thread's first format, freed with the thread's record.
#include "strings/kept_pattern.h"

#include <new>

namespace ml {

FormatCache* NewFormatCache() { return new (std::nothrow) FormatCache(); }

void ReleaseFormatCache(FormatCache* cache) { delete cache; }

FormatCache* ThreadFormatCache() { return formatter::CallingThreadFormatCache(); }

namespace formatter {

namespace {
void ReleaseThreadFormatCache(void* cache) { ReleaseFormatCache(static_cast<FormatCache*>(cache)); }
}  // namespace

__attribute__((noinline)) FormatCache* NewThreadFormatCache(ThreadExtension& slot) {
    slot.data = NewFormatCache();
    slot.release = ReleaseThreadFormatCache;
    return static_cast<FormatCache*>(slot.data);
}

}  // namespace formatter
}  // namespace ml
