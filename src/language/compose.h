// The one composer of the paths resolution and loading use: resource directories, module file
// names and the login file's path, and what may enter them. It calls nothing else of this folder.
#ifndef MULTILANG_COMPOSE_H
#define MULTILANG_COMPOSE_H

#include "MultiLang.h"

#include <stddef.h>

namespace ml {

const size_t kNameLimit = 260;
const size_t kPathCapacity = 261;

// A language may become part of a file name only when it holds no path separator, no ':' (a drive
// or a stream), no control character (C0, DEL, C1) and no unpaired surrogate: anything else
// could point a load at another folder or another language's file.
bool IsPathSafeLanguage(const WCHAR* language);

// True when text[0, length) holds a surrogate that is not half of a pair.
bool HasUnpairedSurrogate(const WCHAR* text, size_t length);

// Empties an install path read from the registry that is not absolute, tracing it: it would be
// resolved against the current directory, where a planted folder could wait. One holding an
// unpaired surrogate goes the same way.
void DropUnsafeInstallPath(WCHAR* installPath);

// The session number of the calling process; 0 when it cannot be learnt.
DWORD GetSessionId() noexcept;

// Whether name carries the ".dll" extension: a dot after the first character followed by d, l, l
// in any case, wherever it stands. Callers then leave off the name's last four characters.
bool HasDllExtension(const WCHAR* name);

// Appends the platform's path separator; false when the path would no longer fit kPathCapacity.
bool AppendSeparator(WCHAR* path);

// Appends a directory piece and a separator ("Resources" -> "Resources\"); false, with path
// unchanged, when it would no longer fit kPathCapacity.
bool AppendDirectory(WCHAR* path, const WCHAR* piece);

// The resource directory below an install path: installPath, a separator and "Resources" and a
// separator appended to path, or nothing for an empty installPath. False when it does not fit.
bool ComposeInstallDirectory(WCHAR* path, const WCHAR* installPath);

// The web clients' resource directory into path (kPathCapacity): the system directory, asked for
// in 260 characters, then "\TLCOMSQL\Resources\". False, path empty or cut, when it does not fit.
bool ComposeWebDirectory(WCHAR* path);

// The session's login file into path (kPathCapacity): the system directory, then
// "\TLCOMSQL\z9Login", GetSessionId in decimal and ".lng". False when it does not fit.
bool ComposeLoginFilePath(WCHAR* path);

// Appends the module file name: name (less its ".dll" when it carries one), language, and ".dll"
// when withExtension; false, with path unchanged, when it would not fit kPathCapacity or the
// name's piece or the language holds an unpaired surrogate.
bool AppendModuleFileName(WCHAR* path, const WCHAR* name, bool nameHasExtension,
                          const WCHAR* language, bool withExtension);

}  // namespace ml

#endif
