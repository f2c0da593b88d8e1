// The machine as the library sees it, arranged by tests on either build: registry values (the
// registry itself under Wine, the store file on POSIX), the system directory, the login file of
// the current session, and module files.
#ifndef MULTILANG_TEST_ENVIRONMENT_H
#define MULTILANG_TEST_ENVIRONMENT_H

#include "support/test_support.h"

#include <map>
#include <string>

namespace mltest {

extern const char kInstallPathKey[];
extern const char kSetupKey[];

// The registry values under the local-machine hive that the library reads. Values set here
// replace the whole of what the library sees; each test starts from an empty registry.
class Registry {
public:
    Registry();
    ~Registry();
    void Set(const std::string& key, const std::string& name, const std::string& value);
    // A value of any registry type (REG_EXPAND_SZ = 2, REG_MULTI_SZ = 7, ...) with these bytes:
    // through RegSetValueExW on Windows, as a hex(type) line in the store file on POSIX.
    void SetTyped(const std::string& key, const std::string& name, unsigned type,
                  const std::string& bytes);
    void Remove(const std::string& key, const std::string& name);
    // Creates the key with no values.
    void CreateKey(const std::string& key);
    void Clear();

private:
    void Publish();
    struct Value {
        unsigned type;      // 1 (REG_SZ): text is UTF-8; otherwise text holds the data's bytes
        std::string text;
    };
    std::map<std::string, std::map<std::string, Value>> m_values;
};

// POSIX: the registry store file the library reads; empty on Windows.
std::string RegistryStoreFile();

// The directory the library takes for the system directory.
std::string SystemDirectory();
// The path separator of composed paths.
char Separator();
// The current session's login file.
std::string LoginFilePath();
void WriteLoginFile(const std::string& xml);
void RemoveLoginFile();

// The directory of the fixture resource modules and the test programs.
std::string FixtureDirectory();
std::string ProgramDirectory();
void CopyFile(const std::string& from, const std::string& to);

// Runs a program, returning its standard output; exitCode receives its exit code.
std::string RunProgram(const std::string& program, const std::string& arguments, int* exitCode);

// A test's own system directory and registry: everything under one temporary folder, put in
// place for the library while the object lives.
class Machine {
public:
    Machine();
    ~Machine();
    mltest::Registry& Store() { return m_registry; }
    const TempDir& Dir() const { return m_dir; }
    // POSIX: the system's default locale, as the locale file names it ("zh_TW"); Windows keeps
    // the prefix's own (en-US under Wine). False where it cannot be set.
    bool SetSystemLocale(const std::string& locale);
    // An install folder whose Resources folder holds the given fixture modules.
    std::string InstallWith(const std::initializer_list<const char*>& modules);

private:
    TempDir m_dir;
    mltest::Registry m_registry;
};

}  // namespace mltest

#endif
