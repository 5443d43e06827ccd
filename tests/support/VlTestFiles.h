// File helpers shared by the tests: whole-file reads and writes and
// little-endian field access (CScratchDir makes private folders).
#ifndef VL_TESTS_SUPPORT_VLTESTFILES_H
#define VL_TESTS_SUPPORT_VLTESTFILES_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Whole content of a file as bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::string& strPath) {
    const std::vector<uint8_t> vecBytes = ReadFileBytes(strPath);
    return std::string(vecBytes.begin(), vecBytes.end());
}

// Replaces the file's content; false when it cannot be written.
inline bool WriteFileBytes(const std::string& strPath, const std::vector<uint8_t>& vecBytes) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(vecBytes.data()), static_cast<std::streamsize>(vecBytes.size()));
    return static_cast<bool>(out);
}

inline uint32_t Le32At(const std::vector<uint8_t>& vec, size_t dwPos) {
    return static_cast<uint32_t>(vec.at(dwPos)) | static_cast<uint32_t>(vec.at(dwPos + 1)) << 8 |
           static_cast<uint32_t>(vec.at(dwPos + 2)) << 16 | static_cast<uint32_t>(vec.at(dwPos + 3)) << 24;
}

inline uint16_t Le16At(const std::vector<uint8_t>& vec, size_t dwPos) {
    return static_cast<uint16_t>(vec.at(dwPos) | vec.at(dwPos + 1) << 8);
}

#endif  // VL_TESTS_SUPPORT_VLTESTFILES_H
