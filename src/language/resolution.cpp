// Which language applies to a component and where its resource module lives.
#include "boundary/boundary.h"
#include "trace/trace.h"
#include "language/web_client_lang.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"

namespace ml {

namespace {

// GetQueryString bounds its copy by its own 32 units, not by this constant, so the value must not
// drop below 32; the longest query there, 31 characters and its terminator, fills them exactly.
const size_t kHostQueryCapacity = 260;

// The resource directory: the web clients' in web mode, else the one below the install path.
// A directory that does not fit fails the resolution: a cut path would name another file.
bool ResolveDirectory(const WCHAR* webLanguage, WCHAR* directory) {
    directory[0] = 0;
    // The registry flag plays no part here: with a web language set, a call that asks for the
    // registry language still gets the web directory.
    if (webLanguage[0]) {
        Trace(ML_TEXT("Web client lang id:%s\n"), webLanguage);
        return ComposeWebDirectory(directory);
    }
    WCHAR installPath[kPathCapacity];
    ReadInstallPath(installPath);
    if (!ComposeInstallDirectory(directory, installPath)) return false;
    Trace(ML_TEXT("Get Z9 resources path:%s\n"), directory);
    return true;
}

// The language from the first source that applies; false when the login file failed.
bool ResolveLanguage(int registry, const WCHAR* webLanguage, Resolution& resolution) {
    WCHAR* language = resolution.language;
    // The flag outranks the web language, and the host is looked at only when neither applies.
    if (registry) {
        resolution.source = LanguageSource::kRegistryFlag;
        // This size is in bytes, while the WideCopy below counts characters.
        GetLangIDFromRegistry(language, kLanguageBytes);
        Trace(ML_TEXT("Get LangID from registry:%s\n"), language);
    } else if (webLanguage[0]) {
        resolution.source = LanguageSource::kWebClient;
        WideCopy(language, kLanguageCapacity, webLanguage);
        Trace(ML_TEXT("Get LangID from globle variable:%s\n"), language);
    } else {
        WCHAR query[kHostQueryCapacity] = {0};
        if (GetQueryString(query, resolution.host)) {
            resolution.source = LanguageSource::kLoginFile;
            // A 1 from ReadLoginFile can still leave language empty, as when the file's path does
            // not fit; Resolve then fails on the empty language, with no fall back to the
            // registry.
            return ReadLoginFile(query, language, resolution.loginFile) != 0;
        }
        // Without its path the host's kind is unknown: a failure of this call, never another
        // kind's language.
        if (resolution.host.outOfMemory) {
            RecordSystemError();
            return false;
        }
        resolution.source = LanguageSource::kNoKnownHost;
        GetLangIDFromRegistry(language, kLanguageBytes);
    }
    return true;
}

}  // namespace

// Fills every field before the first return, so a caller may read resolution after a failure too.
bool Resolve(LPCWSTR name, int registry, Resolution& resolution) noexcept {
    resolution.source = LanguageSource::kNone;
    // ReadRegistryString queries only while the first character is 0, so a leftover language would
    // be taken for the answer.
    for (WCHAR& c : resolution.language) c = 0;
    resolution.directory[0] = 0;
    resolution.host.path[0] = 0;
    resolution.host.kind = nullptr;
    resolution.host.outOfMemory = false;
    resolution.loginFile[0] = 0;
    resolution.nameHasExtension = false;
    if (!name || WideLengthUpTo(name, kNameLimit) > kNameLimit) return false;
    resolution.nameHasExtension = HasDllExtension(name);

    WCHAR webLanguage[kWebClientLangCapacity];
    // One copy decides both directory and language, so a SetWebClientLang on another thread cannot
    // change the mode between the two steps.
    CopyWebClientLang(webLanguage);
    platform::LocationsHoldScope oneSet;
    platform::RegistryHoldScope oneLook;
    // The directory comes first: when it fails, source stays kNone. The language becomes part of a
    // path, so an empty or unsafe one fails the call.
    ML_ENTRY_TRY {
        return ResolveDirectory(webLanguage, resolution.directory) &&
               ResolveLanguage(registry, webLanguage, resolution) && resolution.language[0] &&
               IsPathSafeLanguage(resolution.language);
    }
    ML_ENTRY_CATCH(false)
}

// Writes recorded and out only once the whole path is composed; a failure leaves both as they
// were.
int ResolveResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry, WCHAR* recorded,
                        Resolution& resolution) noexcept {
    if (!Resolve(name, registry, resolution)) return 0;
    WCHAR path[kPathCapacity];
    WideCopy(path, kPathCapacity, resolution.directory);
    bool withExtension = resolution.nameHasExtension;
    if (!AppendModuleFileName(path, name, withExtension, resolution.language, withExtension)) {
        return 0;
    }
    WideCopy(recorded, kLangIDCapacity, resolution.language);
    WideCopy(out, outLen, path);
    Trace(ML_TEXT("Get first resource path:%s\n"), path);
    return 1;
}

}  // namespace ml

int CMultiLang::LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry) noexcept {
    if (!name || !out) {
        ml::RecordInvalidParameter();
        return 0;
    }
    ml::Resolution resolution;
    return ml::ResolveResourcePath(name, out, outLen, registry, m_szLangID, resolution);
}

int CMultiLang::ExistExtend(LPCWSTR name) noexcept { return ml::HasDllExtension(name) ? 1 : 0; }

// The language recorded in the temporary resolver is lost on return; callers get only the path.
int LoadResourcePath(LPCWSTR name, LPWSTR out, UINT outLen, int registry) noexcept {
    CMultiLang resolver;
    return resolver.LoadResourcePath(name, out, outLen, registry);
}
