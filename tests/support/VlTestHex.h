// Hex text of bytes for test expectations and failure messages.
#ifndef VL_TESTS_SUPPORT_VLTESTHEX_H
#define VL_TESTS_SUPPORT_VLTESTHEX_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Every byte as two upper-case hex digits and a space ("A5 00 03 "); with
// nPerLine, lpBreak goes before every nPerLine-th byte after the first.
inline std::string HexBytes(const uint8_t* lpBytes, size_t nCount, size_t nPerLine = 0, const char* lpBreak = "") {
    std::string str;
    char szHex[4];
    for (size_t n = 0; n < nCount; ++n) {
        if (nPerLine != 0 && n != 0 && n % nPerLine == 0)
            str += lpBreak;
        snprintf(szHex, sizeof(szHex), "%02X ", lpBytes[n]);
        str += szHex;
    }
    return str;
}

// Hex of one piece for comparing in a test ("A5 00 03"); pieces longer than
// 48 bytes show their first 32 bytes, their length and a checksum of all
// bytes, so a mismatch anywhere still shows.
inline std::string HexDump(const std::vector<uint8_t>& vecBytes) {
    if (vecBytes.size() <= 48) {
        std::string str = HexBytes(vecBytes.data(), vecBytes.size());
        if (!str.empty())
            str.pop_back();  // no space after the last byte
        return str;
    }
    // FNV-1a over all bytes, so a difference past the shown bytes shows.
    uint32_t dwHash = 2166136261u;
    for (uint8_t by : vecBytes)
        dwHash = (dwHash ^ by) * 16777619u;
    char szTail[64];
    snprintf(szTail, sizeof(szTail), "... (%zu bytes, fnv %08X)", vecBytes.size(), dwHash);
    return HexBytes(vecBytes.data(), 32) + szTail;
}

// Hex dumps of several pieces, one per line.
inline std::string HexDumpPieces(const std::vector<std::vector<uint8_t>>& vecPieces) {
    std::string str;
    for (const auto& piece : vecPieces)
        str += "[" + HexDump(piece) + "]\n";
    return str;
}

#endif  // VL_TESTS_SUPPORT_VLTESTHEX_H
