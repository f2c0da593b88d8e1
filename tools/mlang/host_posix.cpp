// mlang's POSIX part: module files read by the library's own PE reader (no Wine), and the copy
// of itself that answers as a host of another name.
#include "mlang.h"

#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/locations.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

extern char** environ;

namespace mlang {

namespace {

const UINT kLastIdentifier = 0xFFFF;

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: return ml::platform::kErrorFileNotFound;
    case EACCES: case EPERM: return ml::platform::kErrorAccessDenied;
    case ENOMEM: return ml::platform::kErrorNotEnoughMemory;
    default: return ml::platform::kErrorInvalidData;
    }
}

}  // namespace

// Opened without waiting and checked to be a regular file first, so a FIFO or a device is
// refused at once; a file over limit is never read.
bool SyncToDisk(FILE* file) { return fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   DWORD& error) {
    struct stat status;
    ml::posix::FileDescriptor file = ml::posix::OpenRegularFile(path.c_str(), status);
    if (file.get() < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    if (static_cast<uintmax_t>(status.st_size) > limit) {
        error = kErrorFileTooLarge;
        return false;
    }
    // One byte more than its size shows a file that grew while read: no whole file.
    size_t size = static_cast<size_t>(status.st_size);
    if (!ml::posix::ReadWholeFile(file.get(), size + 1, bytes)) {
        error = ErrorFromErrno(errno);
        return false;
    }
    if (bytes.size() > size) {
        error = ml::platform::kErrorInvalidData;
        return false;
    }
    return true;
}

namespace {

// A directory of our own that goes, with the one file in it, when the object does.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mlang-host.XXXXXX";
        if (mkdtemp(&pattern[0])) path_ = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() {
        if (!file_.empty()) unlink(file_.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    void Holds(const std::string& file) { file_ = file; }

private:
    std::string path_;
    std::string file_;
};

std::string SelfPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace

void ListModuleStrings(HINSTANCE module, StringTable& out) {
    // Each lookup is two table reads, so asking for every identifier costs little.
    std::vector<WCHAR> buffer(kLastIdentifier + 2);
    for (UINT id = 0; id <= kLastIdentifier; ++id) {
        int length = ml::platform::ModuleLoadString(module, id, buffer.data(),
                                                    static_cast<int>(buffer.size()));
        if (length > 0) out[id] = WString(buffer.data(), static_cast<size_t>(length));
    }
}

bool ReadModuleFileTable(const std::string& path, int language, ModuleTable& out, DWORD& error) {
    std::vector<uint8_t> image;
    if (!ReadInputFile(path, kLargestModule, image, error)) {
        // As the library answers a file over its cap: no module.
        if (error == kErrorFileTooLarge) error = ml::platform::kErrorBadFormat;
        return false;
    }
    return ImageModuleTable(image, language, out, error);
}

bool ReadModuleFileStrings(const std::string& path, StringTable& out, DWORD& error) {
    ModuleTable table;
    if (!ReadModuleFileTable(path, kLoaderLanguage, table, error)) return false;
    out = std::move(table.strings);
    return true;
}

std::vector<std::pair<std::string, std::string>> PlatformLocations() {
    return {{"registry", ml::posix::RegistryFilePath()},
            {"locale file", ml::posix::LocaleFilePath()}};
}

int RunAsHost(const std::string& executable, const std::vector<std::string>& args,
              std::string& error) {
    std::string self = SelfPath();
    TemporaryDirectory directory;
    if (self.empty() || directory.Path().empty()) {
        error = "no temporary directory";
        return -1;
    }
    std::string copy = directory.Path() + "/" + executable;
    {
        std::ifstream in(self, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        directory.Holds(copy);
        out << in.rdbuf();
        if (!in || !out) {
            error = "cannot copy " + self;
            return -1;
        }
    }
    chmod(copy.c_str(), 0700);

    std::vector<char*> argv;
    argv.push_back(&copy[0]);
    std::vector<std::string> owned(args);
    for (std::string& arg : owned) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    fflush(stdout);
    pid_t child = 0;
    int status = posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) {
        error = "cannot start " + copy;
        return -1;
    }
    int result = 0;
    while (waitpid(child, &result, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(result) ? WEXITSTATUS(result) : kFailed;
}

}  // namespace mlang

int main(int argc, char** argv) {
    return mlang::Run(std::vector<std::string>(argv + 1, argv + argc));
}
