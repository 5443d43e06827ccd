// The virtual printer's reading of the command stream: frames, the 11-byte
// header of a print data block and the block itself, taken straight from the
// byte layout. It shares nothing with the filter's own protocol code, so the
// two readings check each other.
#ifndef VL_VPRINTER_VPFRAMEPARSER_H
#define VL_VPRINTER_VPFRAMEPARSER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Command code of a print data block (11-byte header, reply, then the data).
constexpr uint16_t VP_CMD_PRINT_DATA = 0x8309;

enum : uint8_t {
    VP_EV_FRAME = 1,        // a complete command frame: wCode and vecBytes = parameter bytes
    VP_EV_DATA_HEADER = 2,  // the 11-byte header of a data block: wCode, wStartLine, wTotalLines, dwDataLen
    VP_EV_DATA = 3,         // the data block announced by the last header: vecBytes
    VP_EV_GARBAGE = 4,      // dwSkipped bytes before a start byte 0xA5
    VP_EV_MALFORMED = 5,    // a header that cannot be a frame: vecBytes = its bytes, strWhy
};

struct tagVP_EVENT {
    uint8_t byKind = 0;
    uint16_t wCode = 0;
    std::vector<uint8_t> vecBytes;
    uint16_t wStartLine = 0;
    uint16_t wTotalLines = 0;
    uint32_t dwDataLen = 0;
    uint64_t dwSkipped = 0;
    std::string strWhy;
};

class CVpFrameParser {
public:
    CVpFrameParser() = default;
    CVpFrameParser(const CVpFrameParser&) = delete;
    CVpFrameParser& operator=(const CVpFrameParser&) = delete;

    // Consumes bytes of lpData (nLen of them at most) until one event is
    // complete. Returns the count consumed; *lpbEvent tells whether *lpEvent
    // was filled. Call again with the rest of the bytes.
    size_t Feed(const uint8_t* lpData, size_t nLen, tagVP_EVENT* lpEvent, bool* lpbEvent);

    // After a VP_EV_DATA_HEADER the printer decides whether the data follow:
    // it calls ExpectData(dwDataLen) when it answered the header. Without the
    // call the parser looks for the next frame. A zero length does nothing.
    // Without bKeep the block is read past and its VP_EV_DATA comes empty:
    // a block the printer drops costs no memory, whatever its length.
    void ExpectData(uint32_t dwDataLen, bool bKeep = true);

    // Bytes skipped since the last start byte and not yet reported.
    uint64_t PendingGarbage() const { return m_dwGarbage; }

    // True when the stream stopped inside a frame or a data block;
    // DescribePending says where.
    bool IsMidFrame() const;
    std::string DescribePending() const;

private:
    // Copies header bytes from lpData at *lpPos until nUpTo header bytes are
    // held; true once they are.
    bool CollectHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, size_t nUpTo);
    // The steps of Feed, one per state. Each consumes from *lpPos on and
    // returns true when Feed returns (an event in *lpEvent, or all bytes
    // used), false when the next state goes on with the rest.
    bool Hunt(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent);
    bool TakeHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent);
    bool TakeDataHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent);
    bool TakeBody(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent);

    enum : uint8_t { kHunt, kHeader, kParams, kDataHeader, kData };

    uint8_t m_byState = kHunt;
    uint8_t m_abyHeader[11] = {};
    size_t m_nHeader = 0;
    uint16_t m_wCode = 0;
    size_t m_nWant = 0;              // bytes of parameters or data still to come
    std::vector<uint8_t> m_vecBody;  // parameters or data collected so far
    size_t m_nGot = 0;               // bytes of parameters or data that came
    bool m_bKeep = true;             // the data block is collected, not only counted
    uint64_t m_dwGarbage = 0;
};

#endif  // VL_VPRINTER_VPFRAMEPARSER_H
