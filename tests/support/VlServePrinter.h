// The virtual card printer on the printer's ends of the command and reply
// pipes: the one loop the job tests' peer and the fuzz harnesses' printer
// both run on their thread.
#ifndef VL_TESTS_SUPPORT_VLSERVEPRINTER_H
#define VL_TESTS_SUPPORT_VLSERVEPRINTER_H

#include <cstdint>
#include <vector>

class CVpPrinter;

// Feeds every byte read from *lpfdCommand to the printer and writes its
// replies to *lpfdReply, until the command stream ends or the printer goes
// away (then both descriptors are closed and set to -1). A reply write that
// fails (on a non-blocking reply pipe: one that does not fit) drops the rest
// of that reply. The bytes received and the replies made are appended to
// lpCommands and lpReplies when they are not null.
void VlServePrinter(CVpPrinter& Printer, int* lpfdCommand, int* lpfdReply, std::vector<uint8_t>* lpCommands,
                    std::vector<uint8_t>* lpReplies);

#endif  // VL_TESTS_SUPPORT_VLSERVEPRINTER_H
