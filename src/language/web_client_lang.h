// The process-wide web-client language a web host sets, read by each resolution in web mode.
#ifndef MULTILANG_WEB_CLIENT_LANG_H
#define MULTILANG_WEB_CLIENT_LANG_H

#include "MultiLang.h"

#include <stddef.h>

namespace ml {

const size_t kWebClientLangCapacity = 10;

// At library load and unload: false when there is no memory for the value. unlocked: at process
// exit, where a thread ended by the exit may still hold the lock.
bool AllocateWebClientLang();
void ReleaseWebClientLang(bool unlocked);
// Copies the web-client language, terminator included, into out (kWebClientLangCapacity).
void CopyWebClientLang(WCHAR* out);

}  // namespace ml

#endif
