// Carrying bytes between a filter and the virtual printer: the read loop
// shared by the runner (pipes) and the CUPS backend (standard input and the
// back channel).
#ifndef VL_VPRINTER_VPSESSION_H
#define VL_VPRINTER_VPSESSION_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CVpPrinter;

// Sends reply bytes to the filter; returns false when the filter can no
// longer be reached (its end closed or it stopped reading for too long).
typedef std::function<bool(const uint8_t* lpData, size_t nLen)> VpReplyWriter;

// Reads the command stream from fdIn until end of file (or a close fault),
// feeds the printer and hands every reply to fnWrite as soon as it is made,
// so the filter gets each answer before it sends its next command. Reads in
// chunks of up to 64 KiB so the filter's writes never wait on a full pipe;
// with dwSlowMs reads are 4 KiB and each is followed by that pause. When
// lpbStop is given, the loop ends once *lpbStop is set (the backend's
// cancel) and, with dwDrainMs, once the stream has then been quiet for
// dwDrainMs: a printer keeps taking what the driver sends to close its job.
// With dwIdleMs the loop gives up on a sender that sent nothing for that
// long and returns ETIMEDOUT. Returns 0, or an errno value when reading fdIn
// failed.
int VpServe(CVpPrinter* lpPrinter, int fdIn, const VpReplyWriter& fnWrite, uint64_t dwSlowMs,
            const volatile sig_atomic_t* lpbStop = nullptr, uint64_t dwDrainMs = 0, uint64_t dwIdleMs = 0);

// Writes all bytes to a descriptor, waiting at most dwTimeoutMs each time
// it is not writable. False on error, timeout or a closed reader.
bool VpWriteAll(int fd, const uint8_t* lpData, size_t nLen, int nTimeoutMs);

// Creates the folder and its missing parents (mode 0755). False with a message.
bool VpMakeFolder(const std::string& strPath, std::string* lpError);

#endif  // VL_VPRINTER_VPSESSION_H
