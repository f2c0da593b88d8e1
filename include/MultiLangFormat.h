// MultiLangFormat: typed formatting over CMultiLang and CMultiLangSrv, header only.
//
// The varargs FormatString members trust the pattern: a translation whose placeholder reads an
// argument of another kind ("{0:%s}" where the host passes 42), or a number the host did not pass
// ("{9:%p}"), makes them read what is not there. These forms know each argument's type. They read
// the pattern as the formatter does, check every placeholder against the argument it names, and
// only then call the library, with the output's size kept:
//
//   WCHAR out[64];
//   int n = multilang::FormatString(lang, 2, out, 42, ML_TEXT("Ann"));  // string 2 of lang
//   if (n <= 0) multilang::GetFormatErrorMessage(why, 256);
//
// Integer conversions (d i u o x X) take integers of at most 32 bits' value; s and S take wide
// (WCHAR) and narrow (char) text as the conversion's width says; c and C a WCHAR or a char; p any
// pointer. A floating-point or other argument does not compile.
//
// Results: the characters written, terminator not counted; 0 when nothing was written (the
// library's reason is the message); below 0 a kFormat* value. Every result of 0 or less leaves a
// message, on the calling thread, for GetFormatErrorMessage.
#ifndef MULTILANG_FORMAT_H
#define MULTILANG_FORMAT_H

// Microsoft's compiler reports C++14 in __cplusplus whatever its /std, and the standard in
// _MSVC_LANG.
#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L
#error "MultiLangFormat.h needs C++17 (/std:c++17 or -std=c++17); MultiLang.h alone takes C++98 and C"
#endif

#include "MultiLang.h"
#include "multilang/detail/pattern_grammar.h"

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace multilang {

enum : int {
    kFormatRefused = -1,         // the formatter refuses the pattern; out is empty
    kFormatCut = -2,             // out holds the result cut to its size - 1 characters
    kFormatNoMemory = -3,        // no room for the result could be had; out is empty
    kFormatNoArgument = -4,      // a placeholder names an argument the call does not pass
    kFormatWrongArgument = -5,   // a placeholder reads its argument as another kind of value
    kFormatTooLong = -6,         // a width or precision asks for more than kFormatMaxResult
    kFormatBadOutput = -7,       // out is null, or its size below 1 or above INT_MAX
};

// The longest result a call that does not fit its output formats before cutting it. A longer
// one (a width of 2147483647) is refused rather than made.
const size_t kFormatMaxResult = size_t(1) << 20;

// The caller's output: a fixed array, whose size is taken from its type, or a pointer and the
// characters it has room for, terminator included.
struct Output {
    template <size_t N>
    Output(WCHAR (&array)[N]) : data(array), size(N) {}
    Output(LPWSTR buffer, size_t characters) : data(buffer), size(characters) {}
    LPWSTR data;
    size_t size;
};

namespace detail {

const size_t kMessageCapacity = 320;
const int kMaxPlaceholders = grammar::kMaxPlaceholders;

inline WCHAR* MessageText() {
    static thread_local WCHAR text[kMessageCapacity];
    return text;
}

// Builds the thread's message piece by piece, cut to its capacity.
class Message {
public:
    Message() : m_text(MessageText()), m_length(0) { m_text[0] = 0; }
    Message& operator<<(const char* ascii) {
        while (*ascii) Put(static_cast<WCHAR>(*ascii++));
        return *this;
    }
    Message& operator<<(uint64_t number) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) Put(static_cast<WCHAR>(digits[--count]));
        return *this;
    }
    Message& Text(const WCHAR* text, size_t length) {
        const size_t kShown = 48;
        for (size_t i = 0; i < length && i < kShown; ++i) Put(text[i]);
        if (length > kShown) *this << "...";
        return *this;
    }

private:
    void Put(WCHAR c) {
        if (m_length + 1 >= kMessageCapacity) return;
        m_text[m_length++] = c;
        m_text[m_length] = 0;
    }
    WCHAR* m_text;
    size_t m_length;
};

// The library's message for a failure it reported itself.
inline void TakeLibraryMessage() {
    CMultiLang reader;
    reader.GetErrorMessage(MessageText(), static_cast<int>(kMessageCapacity));
}

// --- The pattern, read by the formatter's rules --------------------------------------------

enum class Reads { kInteger, kWideChar, kNarrowChar, kWideText, kNarrowText, kPointer };

struct Conversion {
    int64_t width;      // -1 when absent
    int64_t precision;  // -1 when absent
    Reads reads;
};

struct Placeholder {
    int number;
    const WCHAR* text;  // from its "{" to its "}"
    size_t length;
    Conversion conversion;
};

using grammar::Fault;

struct Plan {
    Fault fault;
    size_t faultAt;
    int count;
    Placeholder placeholders[kMaxPlaceholders];
    uint64_t literalLength;  // characters of literal text in the result
};

// What a conversion reads by Windows' wide rules: s and c wide, S and C narrow, h narrows either
// and l or w widens it.
inline Reads ReadsOf(const grammar::Conversion<WCHAR>& conversion) {
    char type = conversion.type;
    bool narrow = conversion.size == 'h' || (conversion.size == 0 && (type == 'S' || type == 'C'));
    switch (type) {
    case 'c': case 'C': return narrow ? Reads::kNarrowChar : Reads::kWideChar;
    case 's': case 'S': return narrow ? Reads::kNarrowText : Reads::kWideText;
    case 'p': return Reads::kPointer;
    default: return Reads::kInteger;
    }
}

// The grammar's handler that keeps each placeholder and counts the literal text.
class PlanReader {
public:
    explicit PlanReader(Plan& plan) : m_plan(plan) {}
    bool Literal(const WCHAR*, size_t length) {
        m_plan.literalLength += length;
        return true;
    }
    bool Placeholder(int number, const WCHAR* start, size_t length,
                     const grammar::Conversion<WCHAR>& conversion) {
        m_plan.placeholders[m_plan.count++] = {
            number, start, length, {conversion.width, conversion.precision, ReadsOf(conversion)}};
        return true;
    }

private:
    Plan& m_plan;
};

// A refused placeholder is kept past the counted ones, for the message.
inline void ReadPattern(const WCHAR* pattern, Plan& plan) {
    plan.fault = Fault::kNone;
    plan.faultAt = 0;
    plan.count = 0;
    plan.literalLength = 0;
    PlanReader reader(plan);
    grammar::Reading<WCHAR> reading = grammar::ReadPattern(pattern, reader);
    if (reading.fault == Fault::kNone) return;
    plan.fault = reading.fault;
    plan.faultAt = static_cast<size_t>(reading.at - pattern);
    if (reading.fault == Fault::kBadConversion) {
        const WCHAR* close = grammar::PlaceholderFinder<WCHAR>().CloseOf(reading.at);
        size_t length = static_cast<size_t>(close + 1 - reading.at);
        plan.placeholders[plan.count] = {reading.at[1] - '0', reading.at, length, {}};
    }
}

// --- The arguments, classified by their types ----------------------------------------------

template <typename>
constexpr bool kUnsupported = false;

enum class Kind { kInteger, kWideChar, kNarrowChar, kWideText, kNarrowText, kPointer };

struct Argument {
    Kind kind;
    bool fits;  // an integer whose value fits 32 bits
    uint32_t number;
    const void* pointer;
};

template <typename T>
constexpr bool IsWideUnit() {
    return std::is_same<T, WCHAR>::value || std::is_same<T, char16_t>::value;
}

template <typename T>
constexpr bool IsCharacterType() {
    return std::is_same<T, char>::value || std::is_same<T, wchar_t>::value ||
           std::is_same<T, char16_t>::value || std::is_same<T, char32_t>::value;
}

template <typename T>
struct IsString : std::false_type {};
template <typename C, typename Traits, typename Alloc>
struct IsString<std::basic_string<C, Traits, Alloc>> : std::true_type {};

// Whether an argument of type T travels as a pointer; everything else travels as 32 bits.
template <typename T, typename D = typename std::decay<T>::type>
constexpr bool TravelsAsPointer() {
    return std::is_pointer<D>::value || std::is_same<D, std::nullptr_t>::value ||
           IsString<D>::value;
}

template <typename T>
Argument Classify(const T& value) {
    typedef typename std::decay<T>::type D;
    if constexpr (IsString<D>::value) {
        return Classify(value.c_str());
    } else if constexpr (std::is_same<D, std::nullptr_t>::value) {
        return Argument{Kind::kPointer, true, 0, nullptr};
    } else if constexpr (std::is_pointer<D>::value) {
        typedef typename std::remove_cv<typename std::remove_pointer<D>::type>::type Unit;
        static_assert(!std::is_function<Unit>::value, "MultiLang formats no function pointers");
        static_assert(IsWideUnit<Unit>() || !IsCharacterType<Unit>() || std::is_same<Unit, char>::value,
                      "MultiLang text is UTF-16 (WCHAR) or narrow (char)");
        const void* pointer = static_cast<const void*>(value);
        if constexpr (IsWideUnit<Unit>()) return Argument{Kind::kWideText, true, 0, pointer};
        if constexpr (std::is_same<Unit, char>::value) {
            return Argument{Kind::kNarrowText, true, 0, pointer};
        }
        return Argument{Kind::kPointer, true, 0, pointer};
    } else if constexpr (IsWideUnit<D>()) {
        return Argument{Kind::kWideChar, true, static_cast<uint16_t>(value), nullptr};
    } else if constexpr (std::is_same<D, char>::value) {
        return Argument{Kind::kNarrowChar, true, static_cast<unsigned char>(value), nullptr};
    } else if constexpr (std::is_enum<D>::value) {
        return Classify(static_cast<typename std::underlying_type<D>::type>(value));
    } else if constexpr (std::is_integral<D>::value && !IsCharacterType<D>()) {
        // A wider integer (__int128 where the compiler has it) would lose its high bits here.
        static_assert(sizeof(D) <= sizeof(long long), "MultiLang formats integers of at most 64 bits");
        bool fits = true;
        if constexpr (std::is_signed<D>::value) {
            fits = static_cast<long long>(value) >= -0x7FFFFFFFLL - 1 &&
                   static_cast<long long>(value) <= 0xFFFFFFFFLL;
        } else {
            fits = static_cast<unsigned long long>(value) <= 0xFFFFFFFFULL;
        }
        return Argument{Kind::kInteger, fits, static_cast<uint32_t>(value), nullptr};
    } else {
        static_assert(kUnsupported<D>,
                      "MultiLang formats integers, characters (WCHAR, char), text and pointers");
        return Argument{};
    }
}

// What goes into the library's variable arguments: one pointer or one 32-bit value.
template <typename T>
const void* Passed(const T& value, std::true_type) {
    return Classify(value).pointer;
}
template <typename T>
unsigned int Passed(const T& value, std::false_type) {
    return Classify(value).number;
}
template <typename T>
auto Pass(const T& value) {
    return Passed(value, std::integral_constant<bool, TravelsAsPointer<T>()>());
}

inline bool Accepts(Reads reads, Kind kind) {
    switch (reads) {
    case Reads::kInteger: return kind == Kind::kInteger;
    case Reads::kWideChar: return kind == Kind::kWideChar;
    case Reads::kNarrowChar: return kind == Kind::kNarrowChar;
    case Reads::kWideText: return kind == Kind::kWideText;
    case Reads::kNarrowText: return kind == Kind::kNarrowText;
    case Reads::kPointer:
        return kind == Kind::kPointer || kind == Kind::kWideText || kind == Kind::kNarrowText;
    }
    return false;
}

inline const char* Describe(Reads reads) {
    switch (reads) {
    case Reads::kInteger: return "an integer";
    case Reads::kWideChar: return "a wide character";
    case Reads::kNarrowChar: return "a narrow character";
    case Reads::kWideText: return "wide text";
    case Reads::kNarrowText: return "narrow text";
    case Reads::kPointer: return "a pointer";
    }
    return "";
}

inline const char* Describe(Kind kind, bool fits) {
    switch (kind) {
    case Kind::kInteger: return fits ? "an integer" : "an integer wider than 32 bits";
    case Kind::kWideChar: return "a wide character";
    case Kind::kNarrowChar: return "a narrow character";
    case Kind::kWideText: return "wide text";
    case Kind::kNarrowText: return "narrow text";
    case Kind::kPointer: return "a pointer";
    }
    return "";
}

template <typename Unit>
uint64_t TextLength(const void* pointer, int64_t precision) {
    const uint64_t kNullLength = 6;  // "(null)"
    uint64_t limit = precision >= 0 ? static_cast<uint64_t>(precision) : UINT64_MAX;
    if (pointer == nullptr) return kNullLength < limit ? kNullLength : limit;
    const Unit* text = static_cast<const Unit*>(pointer);
    uint64_t length = 0;
    while (length < limit && text[length]) ++length;
    return length;
}

// The most characters a conversion can write with its value: every backend writes a narrow
// text's byte as at most one character, an integer in at most 11 digits with a sign and a "0x".
inline uint64_t MostWritten(const Conversion& conversion, const Argument& argument) {
    uint64_t body = 0;
    uint64_t precision = conversion.precision > 0 ? static_cast<uint64_t>(conversion.precision) : 0;
    switch (conversion.reads) {
    case Reads::kInteger: body = (precision > 11 ? precision : 11) + 3; break;
    case Reads::kWideChar: case Reads::kNarrowChar: body = 1; break;
    case Reads::kWideText: body = TextLength<WCHAR>(argument.pointer, conversion.precision); break;
    case Reads::kNarrowText: body = TextLength<char>(argument.pointer, conversion.precision); break;
    case Reads::kPointer: {
        uint64_t digits = 2 * sizeof(void*);
        body = (precision > digits ? precision : digits) + 2;
        break;
    }
    }
    uint64_t width = conversion.width > 0 ? static_cast<uint64_t>(conversion.width) : 0;
    return width > body ? width : body;
}

// Checks plan against the arguments; on success bound receives the most characters the result
// can have. Otherwise returns the refusal, with the thread's message written.
inline int Check(const Plan& plan, const Argument* arguments, int count, uint64_t& bound) {
    if (plan.fault != Fault::kNone) {
        Message message;
        message << "The pattern is refused: ";
        if (plan.fault == Fault::kStrayPercent) {
            message << "a % outside placeholders that is not %%, at character "
                    << static_cast<uint64_t>(plan.faultAt) << ".";
        } else if (plan.fault == Fault::kTooManyPlaceholders) {
            message << "it has more than 10 placeholders.";
        } else {
            const Placeholder& p = plan.placeholders[plan.count];
            message << "placeholder ";
            message.Text(p.text, p.length) << " holds no conversion the formatter takes.";
        }
        return kFormatRefused;
    }
    bound = plan.literalLength;
    for (int i = 0; i < plan.count; ++i) {
        const Placeholder& p = plan.placeholders[i];
        if (p.number >= count) {
            Message message;
            message << "Placeholder ";
            message.Text(p.text, p.length) << " has no argument: the call passes "
                                           << static_cast<uint64_t>(count) << ".";
            return kFormatNoArgument;
        }
        const Argument& argument = arguments[p.number];
        if (!Accepts(p.conversion.reads, argument.kind) || !argument.fits) {
            Message message;
            message << "Placeholder ";
            message.Text(p.text, p.length) << " reads " << Describe(p.conversion.reads)
                                           << "; argument " << static_cast<uint64_t>(p.number)
                                           << " is " << Describe(argument.kind, argument.fits)
                                           << ".";
            return kFormatWrongArgument;
        }
    }
    // Values are read only now that each placeholder's argument is known to be of its kind.
    for (int i = 0; i < plan.count; ++i) {
        const Placeholder& p = plan.placeholders[i];
        bound += MostWritten(p.conversion, arguments[p.number]);
    }
    return 0;
}

// Copies the first size - 1 characters of text into out, never leaving half a surrogate pair.
inline void CopyCut(LPWSTR out, size_t size, const WCHAR* text) {
    size_t length = size - 1;
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    for (size_t i = 0; i < length; ++i) out[i] = text[i];
    out[length] = 0;
}

// The shared road: check pattern, then let write(buffer, capacity) call the library into out
// when the result surely fits, or into a buffer of the most it can need, which is then cut.
template <typename Write>
int Run(Output out, LPCWSTR pattern, const Argument* arguments, int count, Write write) {
    if (out.data == nullptr || out.size < 1 || out.size > 0x7FFFFFFF) {
        Message() << "The output is null, or its size is below 1 or above 2147483647.";
        return kFormatBadOutput;
    }
    out.data[0] = 0;
    Plan plan;
    ReadPattern(pattern, plan);
    uint64_t bound = 0;
    int refusal = Check(plan, arguments, count, bound);
    if (refusal != 0) return refusal;

    int result = 0;
    if (bound < out.size) {
        result = write(out.data, out.size);
    } else if (bound + 1 > kFormatMaxResult) {
        Message() << "The result could need " << bound << " characters, more than the output's "
                  << static_cast<uint64_t>(out.size - 1) << " and the "
                  << static_cast<uint64_t>(kFormatMaxResult - 1) << " a typed call formats.";
        return kFormatTooLong;
    } else {
        size_t capacity = static_cast<size_t>(bound) + 1;
        WCHAR* whole = new (std::nothrow) WCHAR[capacity];
        if (whole == nullptr) {
            Message() << "No memory for a result of up to " << bound << " characters.";
            return kFormatNoMemory;
        }
        result = write(whole, capacity);
        if (result > 0 && static_cast<size_t>(result) >= out.size) {
            CopyCut(out.data, out.size, whole);
            Message() << "The result of " << static_cast<uint64_t>(result)
                      << " characters was cut to the output's "
                      << static_cast<uint64_t>(out.size - 1) << ".";
            result = kFormatCut;
        } else if (result > 0) {
            for (int i = 0; i <= result; ++i) out.data[i] = whole[i];
        }
        delete[] whole;
        if (result == kFormatCut) return result;
    }
    if (result == 0) {
        TakeLibraryMessage();
    } else if (result < 0) {
        out.data[0] = 0;
        Message() << "The library refused the pattern.";
    }
    return result;
}

// A string of the module loaded to serve as a pattern: in the call's own buffer, never in the
// thread's string buffer, where an argument may point. load(buffer, capacity) is a copy form.
class LoadedPattern {
public:
    template <typename Load>
    explicit LoadedPattern(Load load) {
        int capacity = kLocalCapacity;
        int length = load(m_local, capacity);
        // Whole when one character is left beyond the terminator; strings hold at most 65535.
        while (capacity - length < 2 && capacity <= 0x10000) {
            capacity *= 2;
            m_heap.reset(new (std::nothrow) WCHAR[capacity]);
            if (!m_heap) return;
            length = load(m_heap.get(), capacity);
        }
        m_text = m_heap ? m_heap.get() : m_local;
    }
    LoadedPattern(const LoadedPattern&) = delete;
    LoadedPattern& operator=(const LoadedPattern&) = delete;
    // The pattern; null when a long string found no memory.
    const WCHAR* Text() const { return m_text; }

private:
    static const int kLocalCapacity = 256;
    WCHAR m_local[kLocalCapacity];
    std::unique_ptr<WCHAR[]> m_heap;
    const WCHAR* m_text = nullptr;
};

// No memory for a long pattern.
inline int NoMemoryForPattern() {
    Message() << "No memory for the pattern.";
    return kFormatNoMemory;
}

template <typename... Args>
void ClassifyAll(Argument* arguments, const Args&... args) {
    int i = 0;
    ((arguments[i++] = Classify(args)), ...);
    (void)i;
}

template <typename... Args>
constexpr void CheckArity() {
    static_assert(sizeof...(Args) <= 10, "a pattern has at most 10 arguments, 0 to 9");
}

}  // namespace detail

// Formats pattern into out; placeholder N takes args' N-th.
template <typename... Args>
int FormatString(CMultiLang& lang, Output out, LPCWSTR pattern, const Args&... args) {
    detail::CheckArity<Args...>();
    detail::Argument arguments[sizeof...(Args) + 1];
    detail::ClassifyAll(arguments, args...);
    if (pattern == nullptr) pattern = ML_TEXT("");
    return detail::Run(out, pattern, arguments, static_cast<int>(sizeof...(Args)),
                       [&](LPWSTR buffer, size_t) {
                           return lang.FormatString(buffer, pattern, detail::Pass(args)...);
                       });
}

// Formats string id of lang's module into out. An argument may be an earlier result in the
// thread's string buffer: the pattern is loaded outside it.
template <typename... Args>
int FormatString(CMultiLang& lang, UINT id, Output out, const Args&... args) {
    detail::CheckArity<Args...>();
    if (out.data != nullptr && out.size >= 1) out.data[0] = 0;
    detail::LoadedPattern pattern(
        [&](LPWSTR buffer, int capacity) { return lang.LoadResString(id, buffer, capacity); });
    if (pattern.Text() == nullptr) return detail::NoMemoryForPattern();
    if (pattern.Text()[0] == 0) {
        detail::TakeLibraryMessage();
        return 0;
    }
    return FormatString(lang, out, pattern.Text(), args...);
}

// Formats string id in the module of language (the default's for a language outside the table).
template <typename... Args>
int FormatString(CMultiLangSrv& server, UINT id, Output out, LPCWSTR language,
                 const Args&... args) {
    detail::CheckArity<Args...>();
    if (out.data != nullptr && out.size >= 1) out.data[0] = 0;
    detail::LoadedPattern pattern([&](LPWSTR buffer, int capacity) {
        return server.LoadResString(id, buffer, capacity, language);
    });
    if (pattern.Text() == nullptr) return detail::NoMemoryForPattern();
    if (pattern.Text()[0] == 0) {
        detail::TakeLibraryMessage();
        return 0;
    }
    detail::Argument arguments[sizeof...(Args) + 1];
    detail::ClassifyAll(arguments, args...);
    return detail::Run(out, pattern.Text(), arguments, static_cast<int>(sizeof...(Args)),
                       [&](LPWSTR buffer, size_t capacity) {
                           return server.FormatString(id, buffer, static_cast<int>(capacity),
                                                      language, detail::Pass(args)...);
                       });
}

// Copies the reason of the calling thread's last typed call that returned 0 or less into
// buffer, cut to size - 1 characters, as CMultiLang::GetErrorMessage copies the library's.
inline void GetFormatErrorMessage(LPWSTR buffer, int size) {
    if (buffer == nullptr || size < 1) return;
    const WCHAR* text = detail::MessageText();
    int i = 0;
    for (; i < size - 1 && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = 0;
}

}  // namespace multilang

#endif
