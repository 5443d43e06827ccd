// Trace log, message lookup, hex text parsing, and the BMP and raw-byte file
// helpers behind the debug dumps.
#include "Util0.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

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
// While a CVlTraceScope lives, the trace file stays open from its first line
// on, so a line costs one write instead of an open, checks and a close.
int g_nTraceScopes = 0;
std::unique_ptr<FILE, int (*)(FILE*)> g_lpHeldTrace(nullptr, std::fclose);

// Past this size the trace is renamed to "<name>.1" and a new one started
// (see VlKeepPrivateFileBounded).
constexpr uint64_t kTraceLimit = uint64_t{1} << 20;

// Opens the trace at g_lpTraceTarget for appending (every line lands at the
// end of the file, after whatever other writers added since), and holds it
// while a scope lives. Null when it cannot be opened.
FILE* OpenTrace() {
    // A path that does not fit the buffer is never opened cut short.
    const int nPathLen = std::snprintf(g_szTracePath, kTracePathSize, "%s", g_lpTraceTarget);
    if (nPathLen < 0 || static_cast<size_t>(nPathLen) >= kTracePathSize)
        return nullptr;
    FILE* lpFile = VlOpenPrivateFile(g_szTracePath, "a+");
    if (lpFile != nullptr && g_nTraceScopes > 0)
        g_lpHeldTrace.reset(lpFile);
    return lpFile;
}

// Closes lpFile, held or not.
void CloseTrace(FILE* lpFile) {
    if (lpFile == g_lpHeldTrace.get())
        g_lpHeldTrace.reset();
    else
        std::fclose(lpFile);
}

}  // namespace

// ---------------------------------------------------------------- trace log

void MYTRACE(const char* lpFormat, ...) {
    if (lpFormat == nullptr)
        return;
    std::lock_guard<std::mutex> lock(g_mtxTrace);

    FILE* lpFile = g_lpHeldTrace.get();
    if (lpFile == nullptr && (lpFile = OpenTrace()) == nullptr)
        return;
    // A full trace is turned over before the line; the line goes to the new file.
    if (VlKeepPrivateFileBounded(g_szTracePath, lpFile, kTraceLimit)) {
        CloseTrace(lpFile);
        if ((lpFile = OpenTrace()) == nullptr)
            return;
    }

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
            if (dwFmtLen > 0 && lpFormat[dwFmtLen - 1] == '\n')
                g_szTraceText[dwLen - 1] = '\n';
        }
        std::fwrite(g_szTraceText, 1, dwLen, lpFile);
        std::fflush(lpFile);
    }
    if (lpFile != g_lpHeldTrace.get())
        std::fclose(lpFile);
}

CVlTraceScope::CVlTraceScope() {
    std::lock_guard<std::mutex> lock(g_mtxTrace);
    ++g_nTraceScopes;
}

CVlTraceScope::~CVlTraceScope() {
    std::lock_guard<std::mutex> lock(g_mtxTrace);
    if (--g_nTraceScopes == 0)
        g_lpHeldTrace.reset();
}

bool VlSetTracePath(const char* lpPath) {
    std::lock_guard<std::mutex> lock(g_mtxTrace);
    if (lpPath == nullptr) {
        g_lpHeldTrace.reset();  // the next line opens the new file
        g_lpTraceTarget = kTracePath;
        return true;
    }
    if (std::strlen(lpPath) >= kTracePathSize)
        return false;
    g_lpHeldTrace.reset();
    std::strcpy(g_szTraceTarget, lpPath);
    g_lpTraceTarget = g_szTraceTarget;
    return true;
}

// ------------------------------------------------------------ message table

void GetErrorString(uint64_t dwCode, char* lpBuffer) {
    if (lpBuffer == nullptr)
        return;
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
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void UpperHexLetter(char* lpChar) {
    if (*lpChar >= 'a' && *lpChar <= 'f')
        *lpChar = static_cast<char>(*lpChar - 'a' + 'A');
}

}  // namespace

long HexToValue(char* lpText, uint8_t* lpOut) {
    if (lpText == nullptr || lpOut == nullptr)
        return 0;
    long nCount = 0;
    char* lpPos = lpText;
    while (*lpPos != '\0') {
        while (*lpPos == ' ')
            ++lpPos;
        if (*lpPos == '\0')
            break;

        // The pair is this character and the next, which may be the end of
        // the text: a lone last digit is a byte of its own.
        UpperHexLetter(&lpPos[0]);
        UpperHexLetter(&lpPos[1]);
        const int nHigh = HexDigitValue(lpPos[0]);
        if (nHigh < 0)
            break;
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
        if (cSecond == '\0')
            break;
        lpPos += 2;
    }
    return nCount;
}

// ---------------------------------------------------- BMP and raw files

namespace {

typedef std::unique_ptr<FILE, int (*)(FILE*)> FilePtr;

FilePtr OpenFile(const char* lpPath, const char* lpMode) {
    return FilePtr(VlOpenPrivateFile(lpPath, lpMode), &std::fclose);
}

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;
constexpr size_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;  // 54
constexpr size_t kBmpPaletteSize = 256 * 4;
constexpr uint64_t kFilePiece = 1048576;  // pixel data moves in pieces of at most 1 MiB

void PutLe16(uint8_t* lpDst, uint16_t wValue) {
    lpDst[0] = static_cast<uint8_t>(wValue);
    lpDst[1] = static_cast<uint8_t>(wValue >> 8);
}

void PutLe32(uint8_t* lpDst, uint32_t dwValue) {
    for (int i = 0; i < 4; ++i)
        lpDst[i] = static_cast<uint8_t>(dwValue >> (8 * i));
}

uint16_t GetLe16(const uint8_t* lpSrc) {
    return static_cast<uint16_t>(lpSrc[0] | (lpSrc[1] << 8));
}

uint32_t GetLe32(const uint8_t* lpSrc) {
    return static_cast<uint32_t>(lpSrc[0]) | (static_cast<uint32_t>(lpSrc[1]) << 8) |
           (static_cast<uint32_t>(lpSrc[2]) << 16) | (static_cast<uint32_t>(lpSrc[3]) << 24);
}

// The grey palette of an 8-bit image: entry i is blue = green = red = i.
void FillGreyPalette(uint8_t* lpPalette) {
    for (int i = 0; i < 256; ++i) {
        lpPalette[4 * i + 0] = static_cast<uint8_t>(i);
        lpPalette[4 * i + 1] = static_cast<uint8_t>(i);
        lpPalette[4 * i + 2] = static_cast<uint8_t>(i);
        lpPalette[4 * i + 3] = 0;
    }
}

// Pixels per metre for dwDpi: dpi / 25.4 * 1000, truncated, plus 1 (300 dpi
// gives 11812). Resolutions beyond the 32-bit field are held at its maximum.
uint32_t PixelsPerMetre(uint64_t dwDpi) {
    const double dPerMetre = static_cast<double>(dwDpi) / 25.4 * 1000.0;
    if (dPerMetre >= static_cast<double>(std::numeric_limits<uint32_t>::max() - 1)) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(dPerMetre) + 1;
}

// Writes dwSize bytes in pieces of at most 1 MiB.
void WritePieces(FILE* lpFile, const uint8_t* lpData, uint64_t dwSize) {
    while (dwSize > 0) {
        const uint64_t dwPiece = dwSize < kFilePiece ? dwSize : kFilePiece;
        if (std::fwrite(lpData, 1, dwPiece, lpFile) != dwPiece)
            return;
        lpData += dwPiece;
        dwSize -= dwPiece;
    }
}

// Reads dwSize bytes in pieces of at most 1 MiB; false on a short read.
bool ReadPieces(FILE* lpFile, uint8_t* lpData, uint64_t dwSize) {
    while (dwSize > 0) {
        const uint64_t dwPiece = dwSize < kFilePiece ? dwSize : kFilePiece;
        if (std::fread(lpData, 1, dwPiece, lpFile) != dwPiece)
            return false;
        lpData += dwPiece;
        dwSize -= dwPiece;
    }
    return true;
}

// Size of an open file from its end position, or -1.
int64_t FileSize(FILE* lpFile) {
    if (std::fseek(lpFile, 0, SEEK_END) != 0)
        return -1;
    const long nEnd = std::ftell(lpFile);
    if (nEnd < 0 || std::fseek(lpFile, 0, SEEK_SET) != 0)
        return -1;
    return nEnd;
}

}  // namespace

bool SaveToBmpFile(const char* lpFileName, const tagBITMAP* lpBmp, uint64_t dwDpi) {
    if (lpFileName == nullptr || lpBmp == nullptr || lpBmp->bmBits == nullptr)
        return false;

    // The path never overflows its buffer: a name that does not fit is refused
    // rather than cut to some other name.
    char szPath[BMP_SAVE_MAX_PATH + 1];
    const int nPathLen = std::snprintf(szPath, sizeof(szPath), "/tmp/%s", lpFileName);
    if (nPathLen < 0 || nPathLen > BMP_SAVE_MAX_PATH)
        return false;

    // Sizes the header's 32-bit fields cannot hold would make a file that
    // lies about itself; negative ones would read outside the pixels.
    const int64_t nMax32 = std::numeric_limits<int32_t>::max();
    if (lpBmp->bmWidth < 0 || lpBmp->bmWidth > nMax32 || lpBmp->bmHeight < 0 || lpBmp->bmHeight > nMax32 ||
        lpBmp->bmWidthBytes < 0 || lpBmp->bmWidthBytes > nMax32) {
        return false;
    }
    // Depth in 64 unsigned bits: two 16-bit fields multiplied as int could overflow.
    const uint64_t dwDepth = static_cast<uint64_t>(lpBmp->bmPlanes) * lpBmp->bmBitsPixel;
    const bool b8Bit = dwDepth == 8;
    const uint64_t dwRowBytes = static_cast<uint64_t>(lpBmp->bmWidthBytes);
    const uint64_t dwHeight = static_cast<uint64_t>(lpBmp->bmHeight);
    const uint64_t dwPixelBytes = dwDepth == 24 ? dwRowBytes * dwHeight : dwRowBytes * dwHeight * lpBmp->bmPlanes;
    const uint64_t dwOffset = kBmpHeadersSize + (b8Bit ? kBmpPaletteSize : 0);
    const uint64_t dwFileSize = dwOffset + dwPixelBytes;
    if (dwFileSize > std::numeric_limits<uint32_t>::max())
        return false;

    uint8_t byHeader[kBmpHeadersSize] = {};
    byHeader[0] = 'B';
    byHeader[1] = 'M';
    PutLe32(byHeader + 2, static_cast<uint32_t>(dwFileSize));
    PutLe32(byHeader + 10, static_cast<uint32_t>(dwOffset));
    PutLe32(byHeader + 14, kBmpInfoHeaderSize);
    PutLe32(byHeader + 18, static_cast<uint32_t>(lpBmp->bmWidth));
    PutLe32(byHeader + 22, static_cast<uint32_t>(lpBmp->bmHeight));
    PutLe16(byHeader + 26, lpBmp->bmPlanes);
    PutLe16(byHeader + 28, lpBmp->bmBitsPixel);
    const uint32_t dwPerMetre = PixelsPerMetre(dwDpi);
    PutLe32(byHeader + 38, dwPerMetre);
    PutLe32(byHeader + 42, dwPerMetre);
    if (b8Bit) {
        PutLe32(byHeader + 46, 256);
        PutLe32(byHeader + 50, 256);
    }

    FilePtr lpFile = OpenFile(szPath, "wb");
    if (!lpFile)
        return false;
    std::fwrite(byHeader, 1, sizeof(byHeader), lpFile.get());
    if (b8Bit) {
        uint8_t byPalette[kBmpPaletteSize];
        FillGreyPalette(byPalette);
        std::fwrite(byPalette, 1, sizeof(byPalette), lpFile.get());
    }

    if (dwDepth == 24) {
        // BMP stores the bottom row first.
        for (uint64_t dwRow = dwHeight; dwRow-- > 0;) {
            std::fwrite(lpBmp->bmBits + dwRow * dwRowBytes, 1, dwRowBytes, lpFile.get());
        }
    } else {
        WritePieces(lpFile.get(), lpBmp->bmBits, dwPixelBytes);
    }
    return true;
}

uint64_t ReadBmpFile(const char* lpPath, tagBITMAP* lpBmp) {
    if (lpPath == nullptr || lpBmp == nullptr || lpPath[0] == '\0')
        return BMP_READ_BAD_ARGUMENT;
    FilePtr lpFile = OpenFile(lpPath, "rb");
    if (!lpFile)
        return BMP_READ_OPEN_FAILED;

    // Every size below is checked against the real length of the file, so a
    // header that lies can neither run a read past the end nor ask for a
    // buffer larger than the file.
    const int64_t nFileSize = FileSize(lpFile.get());
    uint8_t byHeader[kBmpHeadersSize];
    if (nFileSize < static_cast<int64_t>(kBmpHeadersSize) ||
        std::fread(byHeader, 1, sizeof(byHeader), lpFile.get()) != sizeof(byHeader)) {
        return VL_BAD_DATA;
    }
    const uint32_t dwOffset = GetLe32(byHeader + 10);
    const int32_t nWidth = static_cast<int32_t>(GetLe32(byHeader + 18));
    const int32_t nHeight = static_cast<int32_t>(GetLe32(byHeader + 22));
    const uint16_t wPlanes = GetLe16(byHeader + 26);
    const uint16_t wBitsPixel = GetLe16(byHeader + 28);

    // Depth in 64 unsigned bits: 65535 x 65535 overflows an int.
    const uint64_t dwDepth = static_cast<uint64_t>(wPlanes) * wBitsPixel;
    if ((dwDepth != 8 && dwDepth != 24) || wPlanes != 1)
        return BMP_READ_UNSUPPORTED;
    const bool b8Bit = dwDepth == 8;

    uint8_t byPalette[kBmpPaletteSize];
    if (b8Bit && std::fread(byPalette, 1, sizeof(byPalette), lpFile.get()) != sizeof(byPalette)) {
        return VL_BAD_DATA;
    }

    // Top-down files (negative height) and empty images are refused.
    if (nWidth <= 0 || nHeight <= 0)
        return VL_BAD_DATA;
    const uint64_t dwRowBytes = (static_cast<uint64_t>(nWidth) * (wBitsPixel / 8) + 3) / 4 * 4;
    const uint64_t dwPixelBytes = dwRowBytes * static_cast<uint64_t>(nHeight);
    if (static_cast<uint64_t>(dwOffset) > static_cast<uint64_t>(nFileSize) ||
        dwPixelBytes > static_cast<uint64_t>(nFileSize) - dwOffset) {
        return VL_BAD_DATA;
    }

    std::unique_ptr<uint8_t[]> lpBits(new (std::nothrow) uint8_t[dwPixelBytes]);
    std::unique_ptr<uint8_t[]> lpRowTmp(new (std::nothrow) uint8_t[dwRowBytes]);
    if (!lpBits || !lpRowTmp)
        return VL_NO_MEMORY;
    if (std::fseek(lpFile.get(), static_cast<long>(dwOffset), SEEK_SET) != 0 ||
        !ReadPieces(lpFile.get(), lpBits.get(), dwPixelBytes)) {
        return VL_BAD_DATA;
    }
    lpFile.reset();

    // An 8-bit pixel is an index: it becomes its palette entry's blue byte.
    if (b8Bit) {
        for (uint64_t i = 0; i < dwPixelBytes; ++i)
            lpBits[i] = byPalette[4 * lpBits[i]];
    }

    // The file holds the bottom row first; the bitmap runs top to bottom.
    const uint64_t dwHeight = static_cast<uint64_t>(nHeight);
    for (uint64_t dwRow = 0; dwRow < dwHeight / 2; ++dwRow) {
        uint8_t* lpTop = lpBits.get() + dwRow * dwRowBytes;
        uint8_t* lpBottom = lpBits.get() + (dwHeight - 1 - dwRow) * dwRowBytes;
        std::memcpy(lpRowTmp.get(), lpTop, dwRowBytes);
        std::memcpy(lpTop, lpBottom, dwRowBytes);
        std::memcpy(lpBottom, lpRowTmp.get(), dwRowBytes);
    }

    lpBmp->bmType = 0;
    lpBmp->bmWidth = nWidth;
    lpBmp->bmHeight = nHeight;
    lpBmp->bmWidthBytes = static_cast<int64_t>(dwRowBytes);
    lpBmp->bmPlanes = wPlanes;
    lpBmp->bmBitsPixel = wBitsPixel;
    lpBmp->bmBits = lpBits.release();
    return 0;
}

bool ReadBinFile(const char* lpPath, uint8_t** lplpData, uint64_t* lpdwSize) {
    if (lpPath == nullptr)
        return false;
    FilePtr lpFile = OpenFile(lpPath, "rb");
    if (!lpFile)
        return false;
    const int64_t nSize = FileSize(lpFile.get());
    if (nSize < 0)
        return false;
    const uint64_t dwSize = static_cast<uint64_t>(nSize);

    // Size query.
    if (lplpData == nullptr) {
        if (lpdwSize != nullptr)
            *lpdwSize = dwSize;
        return true;
    }

    // The caller's buffer: its capacity comes in *lpdwSize.
    if (*lplpData != nullptr) {
        if (lpdwSize == nullptr || dwSize > *lpdwSize)
            return false;
        if (std::fread(*lplpData, 1, dwSize, lpFile.get()) != dwSize)
            return false;
        *lpdwSize = dwSize;
        return true;
    }

    // A new buffer, handed over only when the whole file is in it.
    std::unique_ptr<uint8_t[]> lpData(new (std::nothrow) uint8_t[dwSize]);
    if (!lpData)
        return false;
    if (std::fread(lpData.get(), 1, dwSize, lpFile.get()) != dwSize)
        return false;
    *lplpData = lpData.release();
    if (lpdwSize != nullptr)
        *lpdwSize = dwSize;
    return true;
}

void SaveToBinFile(const char* lpPath, const uint8_t* lpData, uint64_t dwSize) {
    if (lpPath == nullptr || (lpData == nullptr && dwSize > 0))
        return;
    FilePtr lpFile = OpenFile(lpPath, "wb");
    if (!lpFile)
        return;
    if (dwSize > 0)
        std::fwrite(lpData, 1, dwSize, lpFile.get());
}
