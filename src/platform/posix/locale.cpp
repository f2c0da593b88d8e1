// The system's default language on POSIX: the locale named by the locale file, mapped onto a
// Windows language identifier.
#include "formats/locale_names.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"

#include <errno.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

namespace ml {
namespace posix {

namespace {
// The file holds a few assignments; a larger one is not a locale file and names no locale.
const off_t kMaxLocaleFileBytes = 64 << 10;

// The whole file, or nothing when it is missing, no regular file, too large or unreadable; false
// when the read failed, which says nothing of the file.
bool ReadLocaleFile(const std::string& path, std::string& text) {
    text.clear();
    struct stat status;
    FileDescriptor file = OpenRegularFile(path.c_str(), status);
    if (file.get() < 0) return errno == ENOENT || errno == ENOTDIR;
    if (status.st_size > kMaxLocaleFileBytes) return true;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file.get(), static_cast<size_t>(status.st_size), bytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// The language the file named, kept while the watch reports nothing of it: held modules with
// several languages ask at each load.
struct KeptLanguage {
    std::mutex mutex;
    std::string path;
    unsigned long changes = 0;
    bool kept = false;
    uint16_t language = 0;
};

KeptLanguage& TheKeptLanguage() {
    static KeptLanguage kept;
    return kept;
}

uint16_t LanguageOfLocaleFile() {
    LocationsInUse locations;
    const std::string& path = locations.LocaleFile();
    KeptLanguage& kept = TheKeptLanguage();
    WatchLook before = LookAtWatch(path, WatchRead::kResolution);
    if (before.watched) {
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.kept && kept.changes == before.changes && kept.path == path) return kept.language;
    }
    std::string text;
    bool read = ReadLocaleFile(path, text);
    uint16_t language = formats::LangIDOfLocale(formats::MessagesLocale(text));
    if (read && before.watched) {
        WatchLook after = LookAtWatch(path, WatchRead::kNow);
        if (after.watched && after.changes == before.changes) {
            std::lock_guard<std::mutex> lock(kept.mutex);
            kept.path = path;
            kept.changes = before.changes;
            kept.language = language;
            kept.kept = true;
        }
    }
    return language;
}
}  // namespace

void ForgetLocaleLanguage() {
    KeptLanguage& kept = TheKeptLanguage();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.kept = false;
    std::string().swap(kept.path);
}

}  // namespace posix

namespace platform {

uint16_t SystemDefaultLangID() {
    try {
        return posix::LanguageOfLocaleFile();
    } catch (...) {
        return formats::kEnglishUnitedStates;
    }
}

}  // namespace platform
}  // namespace ml
