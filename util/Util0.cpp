// Trace log, message lookup, hex text parsing, and the BMP and raw-byte file
// helpers behind the debug dumps.
#include "Util0.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "PrivateFile.h"

namespace {

const char kTracePath[] = "/tmp/Kelvy.log";

// The trace's path and text buffers are shared by all calls; the lock keeps
// a stray second thread (a test peer, say) from mixing two lines.
constexpr size_t kTracePathSize = 512;
constexpr size_t kTraceTextSize = 1024;
char g_szTracePath[kTracePathSize];
char g_szTraceText[kTraceTextSize];
const char* g_lpTraceTarget = kTracePath;  // the file the next line goes to
char g_szTraceTarget[kTracePathSize];      // holds a path set by VlSetTracePath
std::mutex g_mtxTrace;

}  // namespace

// ---------------------------------------------------------------- trace log

void MYTRACE(const char* lpFormat, ...) {
    if (lpFormat == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mtxTrace);

    // A path that does not fit the buffer is never opened cut short.
    const int nPathLen = std::snprintf(g_szTracePath, kTracePathSize, "%s", g_lpTraceTarget);
    if (nPathLen < 0 || static_cast<size_t>(nPathLen) >= kTracePathSize) return;

    FILE* lpFile = VlOpenPrivateFile(g_szTracePath, "a+");
    if (lpFile == nullptr) return;
    std::fseek(lpFile, 0, SEEK_END);

    va_list args;
    va_start(args, lpFormat);
    const int nLen = std::vsnprintf(g_szTraceText, kTraceTextSize, lpFormat, args);
    va_end(args);

    if (nLen > 0) {
        size_t dwLen = static_cast<size_t>(nLen);
        if (dwLen >= kTraceTextSize) {
            // Cut to what the buffer holds; a line that was meant to end keeps
            // its line feed so the next trace line is not glued onto it.
            dwLen = kTraceTextSize - 1;
            const size_t dwFmtLen = std::strlen(lpFormat);
            if (dwFmtLen > 0 && lpFormat[dwFmtLen - 1] == '\n') g_szTraceText[dwLen - 1] = '\n';
        }
        std::fseek(lpFile, 0, SEEK_END);
        std::fwrite(g_szTraceText, 1, dwLen, lpFile);
        std::fflush(lpFile);
    }
    std::fclose(lpFile);
}

bool VlSetTracePath(const char* lpPath) {
    std::lock_guard<std::mutex> lock(g_mtxTrace);
    if (lpPath == nullptr) {
        g_lpTraceTarget = kTracePath;
        return true;
    }
    if (std::strlen(lpPath) >= kTracePathSize) return false;
    std::strcpy(g_szTraceTarget, lpPath);
    g_lpTraceTarget = g_szTraceTarget;
    return true;
}

// ------------------------------------------------------------ message table

void GetErrorString(uint64_t dwCode, char* lpBuffer) {
    if (lpBuffer == nullptr) return;
    const char* lpMsg = MSG_TABLE_CARD[0].lpMsg;
    for (int nRow = 0; nRow < MSG_TABLE_CARD_ROWS && MSG_TABLE_CARD[nRow].dwCode != MSG_TABLE_CARD_END; ++nRow) {
        if (MSG_TABLE_CARD[nRow].dwCode == dwCode) {
            lpMsg = MSG_TABLE_CARD[nRow].lpMsg;
            break;
        }
    }
    std::strcpy(lpBuffer, lpMsg);
}

// ------------------------------------------------------------ hex text

namespace {

// Value of an upper-case hex digit, or -1.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void UpperHexLetter(char* lpChar) {
    if (*lpChar >= 'a' && *lpChar <= 'f') *lpChar = static_cast<char>(*lpChar - 'a' + 'A');
}

}  // namespace

long HexToValue(char* lpText, uint8_t* lpOut) {
    if (lpText == nullptr || lpOut == nullptr) return 0;
    long nCount = 0;
    char* lpPos = lpText;
    while (*lpPos != '\0') {
        while (*lpPos == ' ') ++lpPos;
        if (*lpPos == '\0') break;

        // The pair is this character and the next, which may be the end of
        // the text: a lone last digit is a byte of its own.
        UpperHexLetter(&lpPos[0]);
        UpperHexLetter(&lpPos[1]);
        const int nHigh = HexDigitValue(lpPos[0]);
        if (nHigh < 0) break;
        const char cSecond = lpPos[1];
        uint8_t byValue;
        const int nLow = HexDigitValue(cSecond);
        if (nLow >= 0) {
            byValue = static_cast<uint8_t>(nHigh * 16 + nLow);
        } else if (cSecond == '\0' || cSecond == ' ') {
            byValue = static_cast<uint8_t>(nHigh);
        } else {
            break;
        }
        lpOut[nCount++] = byValue;
        if (cSecond == '\0') break;
        lpPos += 2;
    }
    return nCount;
}
