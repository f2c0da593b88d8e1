// The formatter's argument readers: a variable argument list read in place where the calling
// convention lays it out as one array, else in order; or values already in slots.
#ifndef MULTILANG_STRINGS_PATTERN_ARGUMENTS_H
#define MULTILANG_STRINGS_PATTERN_ARGUMENTS_H

#include "strings/pattern_plan.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace ml {
namespace formatter {

using platform::FormatValue;

using platform::ArgumentsInPlace;
using platform::kListIsArray;

// Arguments as pointer-wide slots, each 32-bit value in the low half of its own.
class ArgumentSlots {
public:
    explicit ArgumentSlots(const uintptr_t* slots) : m_slots(slots) {}
    FormatValue Of(const Plan& plan, int k) const {
        FormatValue value;
        if (IsPointerType(plan.conversions[k].type)) {
            value.pointer = Pointer(plan.order[k]);
        } else {
            value.number = Number(plan.order[k]);
        }
        return value;
    }
    const void* Pointer(int slot) const { return reinterpret_cast<const void*>(Raw(slot)); }
    uint32_t Number(int slot) const { return static_cast<uint32_t>(Raw(slot)); }

protected:
    const uintptr_t* m_slots;

private:
    uintptr_t Raw(int slot) const {
        uintptr_t raw;
        memcpy(&raw, m_slots + slot, sizeof raw);
        return raw;
    }
};

// The values of a variable argument list. Every slot up to the highest used one is read with the
// type its use needs; an unused slot is read as unsigned int, one 32-bit slot or one whole
// argument. A slot used both ways is read pointer-wide and integers take its low 32 bits. The
// values are read where the list holds them when they lie there as one array, else in order
// from args itself, as vwprintf does: a copy would load the list as a whole right after the
// caller's va_start stored it field by field, and stall. List is the type a va_list parameter
// has, which differs from va_list where that is an array.
template <typename List>
class ArgumentValues : public ArgumentSlots {
public:
    explicit ArgumentValues(List& args) : ArgumentSlots(nullptr), m_args(args) {}

    bool Read(const Plan& plan) {
        int slots = plan.slots;
        m_slots = ArgumentsInPlace(m_args, slots);
        // A list that is one array is always read in place: on Win64 GCC takes no va_arg of a
        // template's list at all.
        if constexpr (!kListIsArray<List>) {
            if (!m_slots) ReadInOrder(plan);
        }
        return true;
    }

private:
    void ReadInOrder(const Plan& plan) {
        uint32_t pointers = plan.pointerSlots;
        uint32_t integers = plan.integerSlots;
        for (int slot = 0; slot < plan.slots; ++slot, pointers >>= 1, integers >>= 1) {
            if ((pointers & 1) == 0) {
                m_raw[slot] = va_arg(m_args, unsigned int);
            } else if ((integers & 1) == 0) {
                m_raw[slot] = reinterpret_cast<uintptr_t>(va_arg(m_args, const void*));
            } else {
                m_raw[slot] = va_arg(m_args, uintptr_t);
            }
        }
        m_slots = m_raw;
    }

private:
    List& m_args;
    uintptr_t m_raw[kPatternMaxPlaceholders];
};

// Values already in slots; a placeholder numbered past them refuses the pattern.
struct SlotValues {
    const FormatValue* slots;
    int count;

    bool Read(const Plan& plan) const {
        return plan.slots <= count;
    }
    FormatValue Of(const Plan& plan, int k) const { return slots[plan.order[k]]; }
    const void* Pointer(int slot) const { return slots[slot].pointer; }
    uint32_t Number(int slot) const { return slots[slot].number; }
};

}  // namespace formatter
}  // namespace ml

#endif
