// The plane pool: a list of kept buffers by size and of the buffers lent out.
#include "PlanePool.h"

#include <cstring>
#include <new>

// Take reuses a kept buffer only when its byte count matches exactly, clearing it if asked, and
// otherwise allocates one without throwing. It records each buffer it hands out in m_vecLent. Give
// looks the pointer up there, moves the buffer to m_vecKept under its recorded size, and lets any
// unknown buffer be freed when the function returns.
std::unique_ptr<uint8_t[]> CPlanePool::Take(uint64_t dwBytes, bool bCleared) {
    std::unique_ptr<uint8_t[]> lpBuffer;
    for (size_t n = 0; n < m_vecKept.size(); ++n) {
        if (m_vecKept[n].dwBytes != dwBytes)
            continue;
        lpBuffer = std::move(m_vecKept[n].lpBuffer);
        m_vecKept.erase(m_vecKept.begin() + static_cast<std::ptrdiff_t>(n));
        if (bCleared)
            std::memset(lpBuffer.get(), 0, dwBytes);
        break;
    }
    if (!lpBuffer) {
        if (bCleared)
            lpBuffer.reset(new (std::nothrow) uint8_t[dwBytes]());
        else
            lpBuffer.reset(new (std::nothrow) uint8_t[dwBytes]);
        if (!lpBuffer)
            return lpBuffer;
    }
    // The recorded size is what lets Give keep the buffer, since a unique_ptr to an array does not
    // carry its length.
    m_vecLent.push_back({lpBuffer.get(), dwBytes});
    return lpBuffer;
}

void CPlanePool::Give(std::unique_ptr<uint8_t[]> lpBuffer) {
    if (!lpBuffer)
        return;
    for (size_t n = 0; n < m_vecLent.size(); ++n) {
        if (m_vecLent[n].lpBuffer != lpBuffer.get())
            continue;
        // The buffer is moved out of m_vecLent before that entry is erased.
        m_vecKept.push_back({m_vecLent[n].dwBytes, std::move(lpBuffer)});
        m_vecLent.erase(m_vecLent.begin() + static_cast<std::ptrdiff_t>(n));
        return;
    }
}
