// The registry store: a Windows registry export file (".reg", "Windows Registry Editor
// Version 5.00") parsed into the local-machine keys and their string values.
#ifndef MULTILANG_FORMATS_REGISTRY_EXPORT_H
#define MULTILANG_FORMATS_REGISTRY_EXPORT_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ml {
namespace formats {

// Value name (letter case folded) to the value's data as RegQueryValueExW hands it over, of
// whatever type: a string value's UTF-16LE text with its terminator, a hex(...) or dword value's
// bytes. The empty name is the key's default value.
typedef std::unordered_map<std::u16string, std::string> RegistryValues;

struct RegistryStore {
    // The keys the file names, by path below HKEY_LOCAL_MACHINE, letter case folded ("" for the
    // hive itself). Sorted, so that the keys below one key stand together.
    std::map<std::u16string, RegistryValues> keys;

    // The key at path (any letter case), or null when there is none. The parents of a named key
    // exist too, with no values, as importing the key makes them.
    const RegistryValues* FindKey(const char16_t* path) const;

private:
    RegistryValues m_parentKey;  // what FindKey gives for a key that only parents others
};

// The key and value name form that the store's maps are indexed by (ASCII letters folded, as the
// registry compares names without regard to case).
std::u16string FoldRegistryName(const char16_t* text, size_t length);

// Parses a whole store file: UTF-16LE with a byte-order mark, or UTF-8 with or without one; CRLF
// or LF line ends. Malformed lines (a value with a malformed continuation line included) are
// skipped. False, with out emptied, when the file is not a registry export at all. Running out
// of memory throws std::bad_alloc, with out emptied: that says nothing of the file.
bool ParseRegistryStore(const uint8_t* data, size_t size, RegistryStore& out);

// A line the parser refused, numbered from 1, and why, in words a person editing the file reads.
// A file that is no registry export at all is refused at line 1.
struct RefusedLine {
    size_t line;
    std::string why;
};

// The same parse, with every refused line listed in refused: the library's verdict, told.
bool ParseRegistryStore(const uint8_t* data, size_t size, RegistryStore& out,
                        std::vector<RefusedLine>& refused);

}  // namespace formats
}  // namespace ml

#endif
