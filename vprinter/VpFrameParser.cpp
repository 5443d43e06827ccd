// Incremental frame reader of the virtual printer. Bytes may arrive in any
// chunking; every event is produced exactly when its last byte arrives.
#include "VpFrameParser.h"

#include <algorithm>

#include "VpWire.h"

namespace {
constexpr uint8_t kStart = 0xA5;
constexpr uint8_t kMarker = 0x50;
}  // namespace

bool CVpFrameParser::CollectHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, size_t nUpTo) {
    const size_t nTake = std::min(nLen - *lpPos, nUpTo - m_nHeader);
    std::copy(lpData + *lpPos, lpData + *lpPos + nTake, m_abyHeader + m_nHeader);
    m_nHeader += nTake;
    *lpPos += nTake;
    return m_nHeader == nUpTo;
}

// Looks for the next start byte; the bytes skipped before it are reported
// first as garbage.
bool CVpFrameParser::Hunt(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent) {
    size_t& nPos = *lpPos;
    const uint8_t* lpStart = std::find(lpData + nPos, lpData + nLen, kStart);
    const size_t nSkip = static_cast<size_t>(lpStart - (lpData + nPos));
    m_dwGarbage += nSkip;
    nPos += nSkip;
    if (nPos == nLen)
        return true;
    if (m_dwGarbage != 0) {
        *lpEvent = tagVP_EVENT();
        lpEvent->byKind = VP_EV_GARBAGE;
        lpEvent->dwSkipped = m_dwGarbage;
        m_dwGarbage = 0;
        *lpbEvent = true;
        return true;
    }
    m_abyHeader[0] = kStart;
    m_nHeader = 1;
    m_byState = kHeader;
    ++nPos;
    return false;
}

// The six bytes of a frame header: a command frame goes on to its
// parameters, a data frame to its longer header; a header that is no
// frame is reported and dropped.
bool CVpFrameParser::TakeHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent,
                                bool* lpbEvent) {
    size_t& nPos = *lpPos;
    if (!CollectHeader(lpData, nLen, &nPos, 6))
        return true;
    m_wCode = static_cast<uint16_t>(m_abyHeader[4] << 8 | m_abyHeader[5]);
    const size_t nLength = static_cast<size_t>(m_abyHeader[1] << 8 | m_abyHeader[2]);
    if (m_abyHeader[3] != kMarker || (m_wCode != VP_CMD_PRINT_DATA && nLength < 3)) {
        // Not a frame: drop the six bytes and look for the next start byte.
        *lpEvent = tagVP_EVENT();
        lpEvent->byKind = VP_EV_MALFORMED;
        lpEvent->wCode = m_wCode;
        lpEvent->vecBytes.assign(m_abyHeader, m_abyHeader + 6);
        lpEvent->strWhy = m_abyHeader[3] != kMarker ? "byte 3 is not 0x50" : "length field below 3";
        m_byState = kHunt;
        *lpbEvent = true;
        return true;
    }
    if (m_wCode == VP_CMD_PRINT_DATA) {
        m_byState = kDataHeader;
        return false;
    }
    m_nWant = nLength - 3;
    m_nGot = 0;
    m_bKeep = true;
    m_vecBody.clear();
    m_vecBody.reserve(m_nWant);
    m_byState = kParams;
    if (m_nWant == 0) {
        *lpEvent = tagVP_EVENT();
        lpEvent->byKind = VP_EV_FRAME;
        lpEvent->wCode = m_wCode;
        m_byState = kHunt;
        *lpbEvent = true;
        return true;
    }
    return false;
}

// The eleven bytes of a data frame's header, reported as its own event.
bool CVpFrameParser::TakeDataHeader(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent,
                                    bool* lpbEvent) {
    size_t& nPos = *lpPos;
    if (!CollectHeader(lpData, nLen, &nPos, 11))
        return true;
    // N is 24 bits: its high bytes at offsets 1 and 2, its low byte at 6.
    const uint32_t dwN =
        static_cast<uint32_t>(m_abyHeader[1]) << 16 | static_cast<uint32_t>(m_abyHeader[2]) << 8 | m_abyHeader[6];
    *lpEvent = tagVP_EVENT();
    lpEvent->wCode = m_wCode;
    m_byState = kHunt;
    *lpbEvent = true;
    if (dwN < 8) {
        lpEvent->byKind = VP_EV_MALFORMED;
        lpEvent->vecBytes.assign(m_abyHeader, m_abyHeader + 11);
        lpEvent->strWhy = "data block length below 8";
        return true;
    }
    lpEvent->byKind = VP_EV_DATA_HEADER;
    lpEvent->wStartLine = static_cast<uint16_t>(m_abyHeader[7] << 8 | m_abyHeader[8]);
    lpEvent->wTotalLines = static_cast<uint16_t>(m_abyHeader[9] << 8 | m_abyHeader[10]);
    lpEvent->dwDataLen = dwN - 8;
    return true;
}

// The parameters of a frame or the bytes of a data block, reported once
// all of them came.
bool CVpFrameParser::TakeBody(const uint8_t* lpData, size_t nLen, size_t* lpPos, tagVP_EVENT* lpEvent, bool* lpbEvent) {
    size_t& nPos = *lpPos;
    const size_t nTake = std::min(nLen - nPos, m_nWant);
    if (m_bKeep)
        m_vecBody.insert(m_vecBody.end(), lpData + nPos, lpData + nPos + nTake);
    m_nGot += nTake;
    m_nWant -= nTake;
    nPos += nTake;
    if (m_nWant != 0)
        return true;
    *lpEvent = tagVP_EVENT();
    lpEvent->byKind = m_byState == kParams ? VP_EV_FRAME : VP_EV_DATA;
    lpEvent->wCode = m_wCode;
    lpEvent->vecBytes.swap(m_vecBody);
    m_byState = kHunt;
    *lpbEvent = true;
    return true;
}

size_t CVpFrameParser::Feed(const uint8_t* lpData, size_t nLen, tagVP_EVENT* lpEvent, bool* lpbEvent) {
    *lpbEvent = false;
    size_t nPos = 0;
    while (nPos < nLen) {
        bool bReturn = false;
        switch (m_byState) {
        case kHunt: bReturn = Hunt(lpData, nLen, &nPos, lpEvent, lpbEvent); break;
        case kHeader: bReturn = TakeHeader(lpData, nLen, &nPos, lpEvent, lpbEvent); break;
        case kDataHeader: bReturn = TakeDataHeader(lpData, nLen, &nPos, lpEvent, lpbEvent); break;
        case kParams:
        case kData: bReturn = TakeBody(lpData, nLen, &nPos, lpEvent, lpbEvent); break;
        }
        if (bReturn)
            return nPos;
    }
    return nPos;
}

void CVpFrameParser::ExpectData(uint32_t dwDataLen, bool bKeep) {
    if (dwDataLen == 0)
        return;
    m_nWant = dwDataLen;
    m_nGot = 0;
    m_bKeep = bKeep;
    m_vecBody.clear();
    if (bKeep)
        m_vecBody.reserve(dwDataLen);
    m_byState = kData;
}

bool CVpFrameParser::IsMidFrame() const {
    return m_byState != kHunt;
}

std::string CVpFrameParser::DescribePending() const {
    switch (m_byState) {
    case kHeader: return "frame header cut off after " + std::to_string(m_nHeader) + " of 6 bytes";
    case kDataHeader: return "data block header cut off after " + std::to_string(m_nHeader) + " of 11 bytes";
    case kParams:
        return "parameters of command " + VpCodeText(m_wCode, 4) + " cut off: " + std::to_string(m_nGot) + " came, " +
               std::to_string(m_nWant) + " missing";
    case kData:
        return "data block cut off: " + std::to_string(m_nGot) + " bytes came, " + std::to_string(m_nWant) + " missing";
    default: return "";
    }
}
