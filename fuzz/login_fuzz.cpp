// The login-file reader on a file whose bytes are the input. The reader takes a path, so each
// input is written to a file in memory-backed /dev/shm first.
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/locations.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct LoginPath {
    LoginPath() {
        std::string path = "/dev/shm/mlfuzz-login-" + std::to_string(getpid()) + ".lng";
        utf8 = path;
        ml::formats::ToUtf16(path.data(), path.size(), utf16);
    }
    ~LoginPath() { unlink(utf8.c_str()); }
    std::string utf8;
    std::u16string utf16;
};

const char16_t* const kQueries[] = {
    u"z9login/languageid[@subid='DP']",
    u"z9login/languageid[@subid='AA']",
    u"z9login/languageid[@subid='EA']",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LoginPath path;
    int fd = open(path.utf8.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    close(fd);

    // The capacity follows the size: the library passes 6, cuts are checked at every length.
    size_t capacity = size % 13;
    std::vector<WCHAR> language(capacity + 1, u'#');
    const char16_t* query = kQueries[size % 3];
    long status = ml::platform::ReadLoginLanguage(path.utf16.c_str(), query,
                                                  capacity ? language.data() : nullptr, capacity);
    Check(status == 0 || status == static_cast<long>(0x80004003u) ||
          status == static_cast<long>(0x80004005u) || status == static_cast<long>(0x8007000Eu));
    Check(language[capacity] == u'#');
    if (capacity > 0 && language[0] != u'#') {
        bool terminated = false;
        for (size_t i = 0; i < capacity && !terminated; ++i) terminated = language[i] == 0;
        Check(terminated);
    }
    return 0;
}
