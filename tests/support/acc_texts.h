// What the "acc" fixture modules (tests/fixtures/acc*.rc) say, as the library hands it back.
#ifndef MULTILANG_TEST_SUPPORT_ACC_TEXTS_H
#define MULTILANG_TEST_SUPPORT_ACC_TEXTS_H

#include "MultiLang.h"

namespace mltest {

struct AccTexts {
    const WCHAR* language;
    const WCHAR* hello;  // string 1
    const WCHAR* owes;   // string 2, "{1:%s} owes {0:%d}" translated, with 42 and "Ann"
};

inline constexpr AccTexts kAccZhCn{ML_TEXT("zh-CN"), ML_TEXT("你好"), ML_TEXT("Ann欠42元")};
inline constexpr AccTexts kAccZhTw{ML_TEXT("zh-TW"), ML_TEXT("您好"), ML_TEXT("Ann積欠42元")};
inline constexpr AccTexts kAccEnUs{ML_TEXT("en-US"), ML_TEXT("Hello"), ML_TEXT("Ann owes 42")};
inline constexpr AccTexts kAccModules[] = {kAccZhCn, kAccZhTw, kAccEnUs};

}  // namespace mltest

#endif
