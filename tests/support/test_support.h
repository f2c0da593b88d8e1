// Shared by the behaviour tests of both builds: wide strings as readable UTF-8, and a recorder
// of the library's trace lines.
#ifndef MULTILANG_TEST_SUPPORT_H
#define MULTILANG_TEST_SUPPORT_H

#include "MultiLang.h"
#include "support/temp_dir.h"
#include "testing/seam.h"

#include <string>
#include <vector>

namespace mltest {

typedef std::basic_string<WCHAR> WString;

// UTF-16 as UTF-8, so failures print readable text; an unpaired surrogate shows as U+FFFD.
std::string U8(const WCHAR* text);
inline std::string U8(const WString& text) { return U8(text.c_str()); }
// Valid UTF-8 only: anything else throws std::invalid_argument. A test that needs invalid
// UTF-16 writes its units out, as WString{'z', 0xD800}.
WString W(const std::string& utf8);

// Records every trace line while it lives.
class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    const std::vector<std::string>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }
    bool Contains(const std::string& line) const;

private:
    static void Sink(LPCWSTR line, void* context);
    std::vector<std::string> m_lines;
};

// The calling thread's current error message, whole.
std::string ErrorMessage();

}  // namespace mltest

#endif
