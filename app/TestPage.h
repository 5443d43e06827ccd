// CTestPage: the printer page's "Print Test Page" button prints the driver's
// test card, the card CUPS's "Print Self-Test Page" prints for a queue. The
// button's callback writes the card's front and back into the spool as the
// CUPS raster stream the command filter makes, behind a line that types
// it; PAPPL then prints it as a job through this reader, which hands the
// two pages to the driver as one two-sided card with the test card's job
// options (black text in black resin on both sides).
#ifndef VL_APP_TESTPAGE_H
#define VL_APP_TESTPAGE_H

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTestPage {
public:
    // The document type of a test card file, and the line it begins with.
    static const char* const kType;
    static const char kMagic[];

    // The prefix of the test card files' names in the spool.
    static const char* const kFilePrefix;

    // Registers the test card's reader and its typing in lpSystem.
    static void Install(pappl_system_t* lpSystem);

    // PAPPL's testpage_cb: writes the test card into the spool
    // (tagAPP_PATHS::strSpoolDir) and returns its path in lpBuffer, or null
    // when it cannot be written.
    static const char* Callback(pappl_printer_t* lpPrinter, char* lpBuffer, size_t nBufSize);

    // Writes the test card file of the model strModel to the open file fd.
    static bool WriteFile(int fd, const std::string& strModel);

    // Reads a test card file from fd: its pages as RGB pixels of
    // CTestCard::kWidth x kHeight, front first. False with a message when
    // the file is not one.
    static bool ReadFile(int fd, std::vector<std::vector<uint8_t>>* lpPages, std::string* lpError);

    // True when strPath names a test card file in strSpoolDir.
    static bool IsTestCardPath(const std::string& strPath, const std::string& strSpoolDir);

private:
    static const char* TypeOf(const unsigned char* lpHeader, size_t nBytes, void* lpData);
    static bool Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void* lpData);
};

#endif  // VL_APP_TESTPAGE_H
