// The pattern parser and the formatter on a pattern and argument values taken from the input.
//
// Input: byte 0 the output capacity (255: a large buffer), byte 1 the slot count (mod 11), ten
// little-endian 32-bit slot values, then the pattern up to a zero byte, then the texts that
// string slots point to, separated by zero bytes. Text bytes are one unit each; 0xFF followed
// by two bytes is any unit.
#include "strings/pattern.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using ml::platform::FormatValue;
const int kSlots = ml::kPatternMaxPlaceholders;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    bool Done() const { return position_ >= size_; }
    // Units up to the next zero byte or the end; unit 0 cannot be written.
    std::u16string Text() {
        std::u16string text;
        while (position_ < size_) {
            uint8_t b = data_[position_++];
            if (b == 0) break;
            char16_t unit = b;
            if (b == 0xFF && size_ - position_ >= 2) {
                unit = static_cast<char16_t>(data_[position_] | data_[position_ + 1] << 8);
                position_ += 2;
            }
            if (unit != 0) text += unit;
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Slots a string conversion may dereference: those of every "{N:" whose text, up to the first
// "}" after it, holds an s or S. Taking more slots than needed is harmless: an integer
// conversion of a pointer slot reads its low 32 bits.
void MarkStringSlots(const std::u16string& p, bool* isString) {
    for (size_t i = 0; i + 3 < p.size(); ++i) {
        if (p[i] != u'{' || p[i + 1] < u'0' || p[i + 1] > u'9' || p[i + 2] != u':') continue;
        for (size_t j = i + 3; j < p.size() && !(p[j] == u'}' && j >= i + 4); ++j) {
            if (p[j] == u's' || p[j] == u'S') isString[p[i + 1] - u'0'] = true;
        }
    }
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckParse(const std::u16string& pattern) {
    std::vector<WCHAR> out(pattern.size() + 1, 0);
    int order[kSlots];
    int count = ml::ParsePattern(out.data(), pattern.c_str(), order);
    Check(count >= 0 && count <= kSlots);
    for (int i = 0; i < count; ++i) Check(order[i] >= 0 && order[i] <= 9);
    Check(out[pattern.size()] == 0);
}

// The result's contract, from the capacity: a count below it with a terminator, or the failure
// with the buffer emptied or cut and terminated.
void CheckResult(int result, const WCHAR* out, size_t capacity) {
    if (capacity == 0) {
        Check(result < 0);
        return;
    }
    if (result >= 0) {
        Check(static_cast<size_t>(result) < capacity && out[result] == 0);
    } else if (result == ml::kFormatNoRoom) {
        Check(out[capacity - 1] == 0);
    } else {
        Check(out[0] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    uint8_t capacityByte = input.Byte();
    size_t capacity = capacityByte == 255 ? 4096 : capacityByte;
    int slotCount = input.Byte() % (kSlots + 1);
    uint32_t numbers[kSlots];
    for (uint32_t& n : numbers) n = input.Word();
    std::u16string pattern = input.Text();
    std::u16string texts[kSlots];
    for (std::u16string& t : texts) t = input.Text();

    bool isString[kSlots] = {};
    MarkStringSlots(pattern, isString);
    FormatValue slots[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        slots[i].pointer = nullptr;  // all of it, so that %p of a number slot is defined
        if (isString[i]) {
            slots[i].pointer = texts[i].c_str();  // terminated for wide and narrow reads alike
        } else {
            slots[i].number = numbers[i];
        }
    }

    CheckParse(pattern);

    // Exactly the capacity, so that a write past it is caught.
    std::vector<WCHAR> out(capacity + 1);
    const WCHAR sentinel = 0xBEEF;
    out[capacity] = sentinel;
    int result = ml::FormatPatternSlots(out.data(), capacity, pattern.c_str(), slots, slotCount);
    CheckResult(result, out.data(), capacity);
    Check(out[capacity] == sentinel);

    // Formatting into the pattern's own buffer gives the same result.
    size_t inPlaceCapacity = pattern.size() + 1 > capacity ? pattern.size() + 1 : capacity;
    std::vector<WCHAR> separate(inPlaceCapacity);
    std::vector<WCHAR> inPlace(inPlaceCapacity, 0);
    memcpy(inPlace.data(), pattern.c_str(), (pattern.size() + 1) * sizeof(WCHAR));
    int separateResult =
        ml::FormatPatternSlots(separate.data(), inPlaceCapacity, pattern.c_str(), slots, slotCount);
    int inPlaceResult =
        ml::FormatPatternSlots(inPlace.data(), inPlaceCapacity, inPlace.data(), slots, slotCount);
    Check(separateResult == inPlaceResult);
    if (separateResult >= 0) {
        Check(memcmp(separate.data(), inPlace.data(), (separateResult + 1) * sizeof(WCHAR)) == 0);
    }
    return 0;
}
