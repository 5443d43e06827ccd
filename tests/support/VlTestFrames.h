// Command frames and replies as the tests build and split them, straight from
// the frame layouts and independently of the protocol code under test and of
// the virtual printer's parser:
//
//   frame       A5, length L (16 bits, big-endian), 50, code (16 bits), L - 3
//               parameter bytes
//   data block  A5, N >> 16, N >> 8, 50, 83 09, N (low byte), start line,
//               line count (16 bits each), then N - 8 data bytes
//   reply       A5, length L, the marker 50 and the code of the command it
//               answers (or three zeros: no command named), L - 3 payload
//               bytes
//
#ifndef VL_TESTS_SUPPORT_VLTESTFRAMES_H
#define VL_TESTS_SUPPORT_VLTESTFRAMES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

typedef std::vector<uint8_t> VlBytes;

constexpr uint8_t kVlFrameStart = 0xA5;
constexpr uint16_t kVlDataBlockCode = 0x8309;
constexpr size_t kVlFrameHeadBytes = 6;
constexpr size_t kVlBlockHeadBytes = 11;

// A command frame with its parameter bytes.
inline VlBytes CmdFrame(uint16_t wCode, const VlBytes& vecParams = {}) {
    const size_t nLength = 3 + vecParams.size();
    VlBytes vec = {kVlFrameStart, static_cast<uint8_t>(nLength >> 8), static_cast<uint8_t>(nLength & 0xFF),
                   0x50,          static_cast<uint8_t>(wCode >> 8),   static_cast<uint8_t>(wCode & 0xFF)};
    vec.insert(vec.end(), vecParams.begin(), vecParams.end());
    return vec;
}

// A reply whose marker and code bytes are zero: it names no command, so the
// filter takes it for the answer to whatever it asked.
inline VlBytes RspFrame(const VlBytes& vecPayload = {}) {
    VlBytes vec = CmdFrame(0, vecPayload);
    vec[3] = 0;
    return vec;
}

// A reply as this printer sends it: the unexamined bytes echo 50 and the code.
inline VlBytes EchoReply(uint16_t wCode, const VlBytes& vecPayload = {}) {
    return CmdFrame(wCode, vecPayload);
}

// The 11-byte header of a data block of dwDataLen bytes.
inline VlBytes DataBlockHeader(uint16_t wStartLine, uint16_t wLines, uint32_t dwDataLen) {
    const uint32_t dwN = dwDataLen + 8;
    return {kVlFrameStart,
            static_cast<uint8_t>(dwN >> 16),
            static_cast<uint8_t>(dwN >> 8),
            0x50,
            static_cast<uint8_t>(kVlDataBlockCode >> 8),
            static_cast<uint8_t>(kVlDataBlockCode & 0xFF),
            static_cast<uint8_t>(dwN),
            static_cast<uint8_t>(wStartLine >> 8),
            static_cast<uint8_t>(wStartLine),
            static_cast<uint8_t>(wLines >> 8),
            static_cast<uint8_t>(wLines)};
}

// The parts one after another.
inline VlBytes JoinBytes(std::initializer_list<VlBytes> lstParts) {
    VlBytes vec;
    for (const VlBytes& part : lstParts)
        vec.insert(vec.end(), part.begin(), part.end());
    return vec;
}

// What the first bytes of a command frame announce.
struct tagFRAME_HEAD {
    bool bValid = false;  // starts with A5 and its length covers the code
    uint16_t wCode = 0;
    size_t nHeadBytes = kVlFrameHeadBytes;  // kVlBlockHeadBytes for a data block
    size_t nRestBytes = 0;                  // parameters of a frame, data of a block
};

// Reads the head of the frame at lp, of which nHave bytes are there (at
// least kVlFrameHeadBytes). A data block's nRestBytes is known only once
// its whole 11-byte header is there.
inline tagFRAME_HEAD FrameHeadOf(const uint8_t* lp, size_t nHave) {
    tagFRAME_HEAD Head;
    if (nHave < kVlFrameHeadBytes)
        return Head;
    Head.wCode = static_cast<uint16_t>(lp[4] << 8 | lp[5]);
    if (lp[0] != kVlFrameStart)
        return Head;
    if (Head.wCode == kVlDataBlockCode) {
        Head.nHeadBytes = kVlBlockHeadBytes;
        if (nHave < kVlBlockHeadBytes)
            return Head;
        const size_t nN = static_cast<size_t>(lp[1]) << 16 | static_cast<size_t>(lp[2]) << 8 | lp[6];
        Head.bValid = nN >= 8;
        Head.nRestBytes = nN >= 8 ? nN - 8 : 0;
        return Head;
    }
    const size_t nLength = static_cast<size_t>(lp[1]) << 8 | lp[2];
    Head.bValid = nLength >= 3;
    Head.nRestBytes = nLength >= 3 ? nLength - 3 : 0;
    return Head;
}

// One frame of a command stream. For a data block vecBytes is its header,
// vecParams is empty and the block's fields and data are filled.
struct tagSENT_FRAME {
    uint16_t wCode = 0;
    VlBytes vecBytes;
    VlBytes vecParams;
    uint16_t wStartLine = 0;
    uint16_t wTotalLines = 0;
    VlBytes vecData;
};

// Splits a command stream into frames; a stream that stops inside a frame or
// meets bytes that are no frame ends the list.
inline std::vector<tagSENT_FRAME> SplitFrames(const VlBytes& vecStream) {
    std::vector<tagSENT_FRAME> vecFrames;
    size_t nPos = 0;
    while (nPos < vecStream.size()) {
        const uint8_t* lp = vecStream.data() + nPos;
        const tagFRAME_HEAD Head = FrameHeadOf(lp, vecStream.size() - nPos);
        if (!Head.bValid || nPos + Head.nHeadBytes + Head.nRestBytes > vecStream.size())
            break;
        tagSENT_FRAME Frame;
        Frame.wCode = Head.wCode;
        Frame.vecBytes.assign(lp, lp + Head.nHeadBytes);
        const uint8_t* lpRest = lp + Head.nHeadBytes;
        if (Head.wCode == kVlDataBlockCode) {
            Frame.wStartLine = static_cast<uint16_t>(lp[7] << 8 | lp[8]);
            Frame.wTotalLines = static_cast<uint16_t>(lp[9] << 8 | lp[10]);
            Frame.vecData.assign(lpRest, lpRest + Head.nRestBytes);
        } else {
            Frame.vecBytes.insert(Frame.vecBytes.end(), lpRest, lpRest + Head.nRestBytes);
            Frame.vecParams.assign(lpRest, lpRest + Head.nRestBytes);
        }
        nPos += Head.nHeadBytes + Head.nRestBytes;
        vecFrames.push_back(std::move(Frame));
    }
    return vecFrames;
}

// Command codes of the frames, in order.
inline std::vector<uint16_t> CodesOf(const std::vector<tagSENT_FRAME>& vecFrames) {
    std::vector<uint16_t> vecCodes;
    for (const tagSENT_FRAME& Frame : vecFrames)
        vecCodes.push_back(Frame.wCode);
    return vecCodes;
}

#endif  // VL_TESTS_SUPPORT_VLTESTFRAMES_H
