// The system's default language on POSIX: the locale named by the locale file, mapped onto a
// Windows language identifier.
#include "formats/locale_names.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/posix.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace ml {
namespace posix {

namespace {
// The file holds a few assignments; a larger one is not a locale file and names no locale.
const off_t kMaxLocaleFileBytes = 64 << 10;

// The whole file, or nothing when it is missing, no regular file, too large or unreadable.
std::string ReadLocaleFile(const std::string& path) {
    struct stat status;
    FileDescriptor file = OpenRegularFile(path.c_str(), status);
    if (file.get() < 0 || status.st_size > kMaxLocaleFileBytes) return std::string();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file.get(), static_cast<size_t>(status.st_size), bytes)) return std::string();
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

}  // namespace posix

namespace platform {

uint16_t SystemDefaultLangID() {
    try {
        // Read afresh: it is asked for rarely, and the file may have been edited since.
        std::string text = posix::ReadLocaleFile(posix::LocaleFilePath());
        return formats::LangIDOfLocale(formats::MessagesLocale(text));
    } catch (...) {
        return formats::kEnglishUnitedStates;
    }
}

}  // namespace platform
}  // namespace ml
