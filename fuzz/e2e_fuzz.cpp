// End to end: a resource module generated from the input is installed where the registry store
// says, then resolved, loaded, and its strings read and formatted through the public class.
//
// Input: byte 0 picks the string block, byte 1 the string buffer size, byte 2 the format size;
// the rest is up to 16 strings separated by zero bytes, one unit per byte (0xFF followed by two
// bytes is any unit), which become the block's strings in order.
#include "MultiLang.h"
#include "platform/posix/locations.h"
#include "testing/injection.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// An install folder in memory-backed /dev/shm, named by the registry store, whose default
// language is "fz-FZ"; the module of component "fz" is therefore Resources/fzfz-FZ.dll.
class Installation {
public:
    Installation() {
        char pattern[] = "/dev/shm/mlfuzz-e2e-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir_ = pattern;
        mkdir((dir_ + "/Resources").c_str(), 0700);
        std::string store =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]\r\n"
            "@=\"" + dir_ + "\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\r\n"
            "\"DefaultLanguage\"=\"fz-FZ\"\r\n";
        WriteFile(dir_ + "/registry.reg", store.data(), store.size());
        std::string locale = "LANG=en_US.UTF-8\n";
        WriteFile(dir_ + "/locale", locale.data(), locale.size());
        ml::testing::SetLocations(dir_, dir_ + "/registry.reg", dir_ + "/locale");
    }
    ~Installation() {
        unlink(Module().c_str());
        unlink((dir_ + "/registry.reg").c_str());
        unlink((dir_ + "/locale").c_str());
        rmdir((dir_ + "/Resources").c_str());
        rmdir(dir_.c_str());
    }
    std::string Module() const { return dir_ + "/Resources/fzfz-FZ.dll"; }

    // A new file each time (rename), as an installer would replace it.
    void Install(const std::vector<uint8_t>& image) const {
        std::string staging = Module() + ".new";
        WriteFile(staging, image.data(), image.size());
        if (rename(staging.c_str(), Module().c_str()) != 0) abort();
    }

private:
    std::string dir_;
};

class ImageWriter {
public:
    explicit ImageWriter(size_t size) : bytes_(size, 0) {}
    void U16(size_t at, uint32_t v) { Put(at, v, 2); }
    void U32(size_t at, uint32_t v) { Put(at, v, 4); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    void Put(size_t at, uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
};

// A PE32 image with one .rsrc section (RVA 0x1000, file offset 0x200) holding RT_STRING block
// `block` in en-US with the given strings.
std::vector<uint8_t> BuildModule(uint32_t block, const std::vector<std::u16string>& strings) {
    const uint32_t kPe = 0x40, kOptional = kPe + 24, kSectionHeader = kOptional + 224;
    const uint32_t kRaw = 0x200, kRva = 0x1000, kData = 0x48, kBlock = 0x58;
    size_t blockSize = 0;
    for (size_t i = 0; i < 16; ++i) blockSize += 2 + 2 * (i < strings.size() ? strings[i].size() : 0);
    uint32_t sectionSize = static_cast<uint32_t>((kBlock + blockSize + 0x1FF) & ~size_t(0x1FF));
    ImageWriter w(kRaw + sectionSize);
    w.U16(0, 0x5A4D);
    w.U32(0x3C, kPe);
    w.U32(kPe, 0x00004550);
    w.U16(kPe + 4, 0x14C);
    w.U16(kPe + 6, 1);
    w.U16(kPe + 20, 224);
    w.U16(kOptional, 0x10B);
    w.U32(kOptional + 92, 16);
    w.U32(kOptional + 96 + 2 * 8, kRva);
    w.U32(kOptional + 96 + 2 * 8 + 4, sectionSize);
    memcpy(&w.Bytes()[kSectionHeader], ".rsrc", 5);
    w.U32(kSectionHeader + 8, sectionSize);
    w.U32(kSectionHeader + 12, kRva);
    w.U32(kSectionHeader + 16, sectionSize);
    w.U32(kSectionHeader + 20, kRaw);
    // Root -> RT_STRING -> block -> en-US -> data entry -> the block's counted strings.
    const uint32_t tables[][3] = {{0x00, 6, 0x80000000u | 0x18},
                                  {0x18, block, 0x80000000u | 0x30},
                                  {0x30, 0x0409, kData}};
    for (const auto& t : tables) {
        w.U16(kRaw + t[0] + 14, 1);
        w.U32(kRaw + t[0] + 16, t[1]);
        w.U32(kRaw + t[0] + 20, t[2]);
    }
    w.U32(kRaw + kData, kRva + kBlock);
    w.U32(kRaw + kData + 4, static_cast<uint32_t>(blockSize));
    size_t at = kRaw + kBlock;
    for (size_t i = 0; i < 16; ++i) {
        const std::u16string empty;
        const std::u16string& s = i < strings.size() ? strings[i] : empty;
        w.U16(at, static_cast<uint32_t>(s.size()));
        at += 2;
        for (char16_t c : s) {
            w.U16(at, c);
            at += 2;
        }
    }
    return std::move(w.Bytes());
}

std::vector<std::u16string> Strings(const uint8_t* data, size_t size) {
    std::vector<std::u16string> strings(1);
    for (size_t i = 0; i < size && strings.size() <= 16; ++i) {
        uint8_t b = data[i];
        if (b == 0) {
            strings.emplace_back();
            continue;
        }
        char16_t unit = b;
        if (b == 0xFF && size - i > 2) {
            unit = static_cast<char16_t>(data[i + 1] | data[i + 2] << 8);
            i += 2;
        }
        if (unit != 0) strings.back() += unit;
    }
    if (strings.size() > 16) strings.resize(16);
    return strings;
}

// Texts for the string conversions: terminated for wide and narrow reads alike.
const char16_t kArgument0[] = u"alpha";
const char16_t kArgument1[] = u"\u4E2D\u6587";
const char16_t kArgument2[] = u"";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Installation installation;
    if (size < 3) return 0;
    uint32_t block = 1 + data[0] % 64;
    int stringSize = data[1];
    UINT formatSize = data[2];
    std::vector<std::u16string> strings = Strings(data + 3, size - 3);
    installation.Install(BuildModule(block, strings));

    CMultiLang multiLang(u"fz");
    Check(multiLang.GetResourceHandle() != nullptr);
    WCHAR language[6];
    multiLang.GetCurrentLangID(language, 6);
    Check(std::u16string(language) == u"fz-FZ");

    std::vector<WCHAR> out(stringSize + 1, u'#');
    for (UINT i = 0; i < 16; ++i) {
        UINT id = (block - 1) * 16 + i;
        const std::u16string& expected = i < strings.size() ? strings[i] : std::u16string();
        int length = multiLang.LoadResString(id, out.data(), stringSize);
        Check(out[stringSize] == u'#');
        if (stringSize > 0 && !expected.empty()) {
            size_t kept = expected.size() < size_t(stringSize) ? expected.size() : stringSize - 1;
            Check(size_t(length) == kept && expected.compare(0, kept, out.data(), kept) == 0);
        } else {
            Check(length == 0);
        }
        Check(std::u16string(multiLang.LoadResString(id)) == expected);
        // Every argument is a string: an integer conversion reads a pointer's low 32 bits.
        LPCWSTR formatted = multiLang.FormatString(id, formatSize, kArgument0, kArgument1,
                                                   kArgument2, kArgument0, kArgument1, kArgument2,
                                                   kArgument0, kArgument1, kArgument2, kArgument0);
        Check(formatted != nullptr);
        size_t formattedLength = std::char_traits<char16_t>::length(formatted);
        Check(formatSize == 0 ? formattedLength == 0 : formattedLength < formatSize);
    }
    return 0;
}
