// Facts about the bytes on the wire that the CDravoCmd sources share: the
// frame layout and its one builder, the reply header, big-endian reads and
// the status error bits. Private to protocol/.
#ifndef VL_PROTOCOL_DRAVOWIRE_H
#define VL_PROTOCOL_DRAVOWIRE_H

#include <cstdint>

// Command frame: start byte 0xA5, a 16-bit length field (bytes after the
// field's own two, so 3 + parameters for a plain command), the marker 0x50,
// the 16-bit command code, then the parameters. All values high byte first.
constexpr uint8_t DRAVO_FRAME_START = 0xA5;
constexpr uint8_t DRAVO_FRAME_MARKER = 0x50;
constexpr uint64_t DRAVO_FRAME_HDR_LEN = 6;
// Longest parameter list a built frame carries (the card format's 10 bytes,
// with room to spare).
constexpr uint64_t DRAVO_FRAME_MAX_PARA = 10;
constexpr uint64_t DRAVO_FRAME_MAX_LEN = DRAVO_FRAME_HDR_LEN + DRAVO_FRAME_MAX_PARA;

// Writes the frame header with wLenField and wCmd into lpFrame, then the
// dwPara bytes of lpPara (at most DRAVO_FRAME_MAX_PARA), and returns the
// frame's length. lpFrame holds DRAVO_FRAME_MAX_LEN bytes. A plain command
// passes 3 + dwPara as wLenField; the data-block commands pass the length of
// what follows in other forms (see DoCmdSendData and ExtSendExtPrintData).
uint64_t BuildCmdFrame(uint16_t wCmd, uint16_t wLenField, const uint8_t* lpPara, uint64_t dwPara, uint8_t* lpFrame);

// Reply header: start byte, 16-bit length, then the marker and the 16-bit
// code of the command answered (a header with another byte in place of the
// marker names no command). The payload is the length minus 3.
constexpr uint64_t DRAVO_RSP_HDR_LEN = 6;

inline uint16_t GetBe16(const uint8_t* lpby) {
    return static_cast<uint16_t>((lpby[0] << 8) | lpby[1]);
}

inline uint64_t GetBe32(const uint8_t* lpby) {
    return (static_cast<uint64_t>(lpby[0]) << 24) | (static_cast<uint64_t>(lpby[1]) << 16) |
           (static_cast<uint64_t>(lpby[2]) << 8) | lpby[3];
}

// Status bits: S0 to S2 are the first three bytes of the status payload.
constexpr uint8_t DRAVO_S0_ERROR_BITS = 0x64;
constexpr uint8_t DRAVO_S1_ERROR_BITS = 0x0B;
constexpr uint8_t DRAVO_S2_ERROR_BITS = 0x0E;
constexpr uint8_t DRAVO_S0_BUSY_BITS = 0x81;
constexpr uint8_t DRAVO_S0_UNDECODED = 0x04;

inline bool HasErrorBits(const uint8_t* lpbyStatus) {
    return (lpbyStatus[0] & DRAVO_S0_ERROR_BITS) || (lpbyStatus[1] & DRAVO_S1_ERROR_BITS) ||
           (lpbyStatus[2] & DRAVO_S2_ERROR_BITS);
}

#endif  // VL_PROTOCOL_DRAVOWIRE_H
