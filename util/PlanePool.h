// Buffers kept from card to card: every card of a job needs planes of the
// same few sizes, so a finished card's planes are handed back here and the
// next card takes them instead of new, zero-filled allocations.
#ifndef VL_UTIL_PLANEPOOL_H
#define VL_UTIL_PLANEPOOL_H

#include <cstdint>
#include <memory>
#include <vector>

class CPlanePool {
public:
    CPlanePool() = default;
    CPlanePool(const CPlanePool&) = delete;
    CPlanePool& operator=(const CPlanePool&) = delete;

    // A buffer of dwBytes: a kept one of that size when there is one, else a
    // new one; null when it cannot be allocated. With bCleared every byte is
    // 0, otherwise the contents are whatever the buffer held before (the
    // caller writes every byte it reads).
    std::unique_ptr<uint8_t[]> Take(uint64_t dwBytes, bool bCleared);

    // Takes lpBuffer back: a buffer this pool handed out is kept for a later
    // Take of its size, any other buffer (or null) is simply freed, since its
    // size is unknown here.
    void Give(std::unique_ptr<uint8_t[]> lpBuffer);

    // Buffers kept for a later Take.
    size_t KeptCount() const { return m_vecKept.size(); }

private:
    struct tagLENT {
        const uint8_t* lpBuffer;
        uint64_t dwBytes;
    };
    struct tagKEPT {
        uint64_t dwBytes;
        std::unique_ptr<uint8_t[]> lpBuffer;
    };
    std::vector<tagLENT> m_vecLent;  // handed out and not given back yet
    std::vector<tagKEPT> m_vecKept;
};

#endif  // VL_UTIL_PLANEPOOL_H
