/*
 * Gives a test its own directory: the constructor makes it, File joins names to its path, Write
 * fills files below it and the destructor removes the whole tree.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace mltest {

TempDir::TempDir(const std::string& base) {
    namespace fs = std::filesystem;
    fs::path parent = base.empty() ? fs::temp_directory_path() : fs::path(base);
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            parent / ("multilang-test-" + std::to_string(seed()) + std::to_string(attempt));
        // False means that the name exists already, so a directory of someone else's is not taken
        // over; the next attempt draws a new number.
        if (fs::create_directory(candidate)) {
            m_path = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // An empty path means that no directory was made, so there is nothing to remove.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::File(const std::string& name) const {
    return (std::filesystem::path(m_path) / name).string();
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mltest
