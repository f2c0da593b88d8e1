// A fresh directory of the test's own, for every test program on both backends.
#ifndef MULTILANG_TEST_TEMP_DIR_H
#define MULTILANG_TEST_TEMP_DIR_H

#include <string>

namespace mltest {

// Made below base (the system's temporary directory when empty) and removed with everything in
// it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& base = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const;
    std::string operator/(const std::string& name) const { return File(name); }
    void Write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

}  // namespace mltest

#endif
