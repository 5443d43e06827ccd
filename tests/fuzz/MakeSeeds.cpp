// Makes the seed corpora of the fuzz harnesses with the project's own code:
// rasters written through libcups as the spooler's prefilters write them,
// the replies and command streams of real conversations between the job
// engine and the virtual printer, option strings with the compiled PPDs, and
// BMP files written by SaveToBmpFile.
//
//   vl_fuzz_seeds CORPUS_DIR PPD_DIR
//
// writes CORPUS_DIR/<harness>/<name> (the folders must exist).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <unistd.h>

#include "CFuzzPrinter.h"
#include "CScratchDir.h"
#include "FuzzEnv.h"
#include "FuzzJobs.h"
#include "Util0.h"
#include "VlTestFiles.h"
#include "VlTestRaster.h"

namespace {

// g_strOut is CORPUS_DIR from argv[1]; g_nWritten counts every Save call, including those whose
// write failed.
std::string g_strOut;
int g_nWritten = 0;

// When bPrefix is set, the seed is bySelect followed by the body, matching the harnesses that read
// byte 0 as their selector. The settings and BMP harnesses take the input whole, so their callers
// pass false. Missing folders are not created.
void Save(const char* lpHarness, const std::string& strName, uint8_t bySelect, const std::vector<uint8_t>& vecBody,
          bool bPrefix = true) {
    std::vector<uint8_t> vec;
    if (bPrefix)
        vec.push_back(bySelect);
    vec.insert(vec.end(), vecBody.begin(), vecBody.end());
    const std::string strPath = g_strOut + "/" + lpHarness + "/" + strName;
    std::ofstream Out(strPath, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(vec.data()), static_cast<std::streamsize>(vec.size()));
    // A failed open makes the stream bad as well, so this single check reports both an open
    // failure and a write failure.
    if (!Out)
        fprintf(stderr, "cannot write %s\n", strPath.c_str());
    ++g_nWritten;
}

// ------------------------------------------------------------ rasters

// Each seed page: width, height, bits per pixel, copies, with brighter ramps
// (or only a header).
std::vector<uint8_t> MakeRaster(const std::vector<tagTEST_RASTER_PAGE>& vecPages, cups_mode_t Mode) {
    std::vector<uint8_t> vecRaster;
    // The vector is saved even when libcups refuses, so the seed can then be just the selector
    // byte.
    if (!MakeTestRaster(vecPages, Mode, &vecRaster))
        fprintf(stderr, "libcups refused a raster seed\n");
    return vecRaster;
}

void RasterSeeds() {
    // The fields are width, height, bits per pixel, copies and pixel content.
    const tagTEST_RASTER_PAGE kSmall = {16, 8, 24, 1, ePixelsRamp};
    const tagTEST_RASTER_PAGE kWide = {700, 3, 24, 2, ePixelsRamp};
    // Each selector byte is the index into the raster harness's job table (byte 0 & 7), so the
    // seed names describe those jobs; for example, 3 is the KO ribbon.
    Save("raster", "one-page", 0, MakeRaster({kSmall}, CUPS_RASTER_WRITE));
    Save("raster", "two-sided-compressed", 1, MakeRaster({kSmall, kSmall}, CUPS_RASTER_WRITE_COMPRESSED));
    Save("raster", "k-error-diffusion", 2, MakeRaster({{40, 12, 24, 1, ePixelsRamp}}, CUPS_RASTER_WRITE));
    Save("raster", "ko-three-pages", 3, MakeRaster({kSmall, kWide, kSmall}, CUPS_RASTER_WRITE_COMPRESSED));
    Save("raster", "half-panel-wide", 4, MakeRaster({kWide}, CUPS_RASTER_WRITE));
    Save("raster", "back-only", 5, MakeRaster({kSmall, kSmall}, CUPS_RASTER_WRITE_PWG));
    Save("raster", "no-side", 6, MakeRaster({kSmall}, CUPS_RASTER_WRITE));
    Save("raster", "no-pages", 7, MakeRaster({}, CUPS_RASTER_WRITE));
    Save("raster", "header-only", 0, MakeRaster({{16, 8, 24, 1, ePixelsNone}}, CUPS_RASTER_WRITE));
    Save("raster", "32-bit", 0, MakeRaster({{8, 4, 32, 1, ePixelsRamp}}, CUPS_RASTER_WRITE));
}

// ------------------------------------------------------------ conversations

tagVP_OPTIONS PrinterOptions(const char* lpRibbon, const char* lpName = nullptr, const char* lpValue = nullptr) {
    // Parse errors are ignored: a bad name or value leaves Options as parsed so far.
    tagVP_OPTIONS Options;
    std::string strError;
    VpParseOption("ribbon", lpRibbon, &Options, &strError);
    if (lpName != nullptr)
        VpParseOption(lpName, lpValue, &Options, &strError);
    return Options;
}

void ConversationSeeds() {
    for (int nJob = 0; nJob < VL_FUZZ_JOBS; ++nJob) {
        // The ribbon code matches the job, so the virtual printer accepts the job's ribbon and the
        // conversation runs to its end.
        CFuzzPrinter Printer(PrinterOptions(VlFuzzJobRibbonCode(nJob)));
        VlFuzzRunJob(nJob);
        // Restore joins the serving thread, and only after that are Replies() and Commands()
        // complete.
        Printer.Restore();
        const std::string strName = "job-" + std::to_string(nJob);
        // Bit 0 is clear, which selects a job, and bits 1 to 3 carry its number: for nJob 5 the
        // byte is 0x0A, which the replies harness turns back into (0x0A >> 1) & 7 = 5.
        Save("replies", strName, static_cast<uint8_t>(nJob << 1), Printer.Replies());
        // The virtual printer: all at once, then in small pieces with faults.
        Save("vprinter", strName, 0x80, Printer.Commands());
        // Bits 5 and 6 equal 1, which gives pieces of 1 * 2 + 1 = 3 bytes; the low three bits pick
        // option set nJob & 7, so nJob 3 uses the garbage fault.
        Save("vprinter", strName + "-pieces", static_cast<uint8_t>(0x20 | (nJob & 7)), Printer.Commands());
    }
    // Each printer state is used twice, once under job 1 and once under the query run.
    const struct {
        const char* lpName;
        const char* lpOption;
        const char* lpValue;
    } kStates[] = {
        {"busy", "busy", "2"},          {"alert", "alert", "0x00080103"}, {"alert-hex", "alert", "hex:0500"},
        {"no-flipper", "flipper", "0"}, {"ribbon-out", "count", "0"},     {"suspended", "suspended", "7"},
    };
    for (const auto& State : kStates) {
        CFuzzPrinter Printer(PrinterOptions("0x01", State.lpOption, State.lpValue));
        VlFuzzRunJob(1);
        Printer.Restore();
        // The byte 1 << 1 = 2 selects job 1, the job that was just run.
        Save("replies", std::string("job-1-") + State.lpName, 1 << 1, Printer.Replies());
    }
    for (const auto& State : kStates) {
        CFuzzPrinter Printer(PrinterOptions("0x01", State.lpOption, State.lpValue));
        VlFuzzRunQueries();
        Printer.Restore();
        // Selector 1 sets bit 0, which makes the replies harness run the queries instead of a job.
        Save("replies", std::string("queries-") + State.lpName, 1, Printer.Replies());
    }
}

// ------------------------------------------------------------ settings, BMP

void SettingsSeeds(const std::string& strPpdDir) {
    const char* const kOptions[] = {
        "RibbonType=KO PrintBackSide=1 PrintKBack=3 CardThick=1 DensityFrontK=-3 SensitivityBackRK=9",
        "Brightness=20 Contrast=-10 Saturation=40 Red=1 Green=2 Blue=3 Gamma=120 Sharpness=70 SharpenMode=EdgeOnly",
        "PrintFrontSide=0 PrintBackSide=1 Rotate180Back=1 PrintYMCBack=0 PrintKBack=2 CardType=4 DebugImages=1",
    };
    const std::vector<uint8_t> vecPpd50 = ReadFileBytes(strPpdDir + "/vlc50.ppd");
    const std::vector<uint8_t> vecPpd10 = ReadFileBytes(strPpdDir + "/vlc10.ppd");
    int n = 0;
    for (const char* lpOptions : kOptions) {
        std::vector<uint8_t> vec(lpOptions, lpOptions + strlen(lpOptions));
        Save("settings", "options-" + std::to_string(n) + "-no-ppd", 0, vec, false);
        // This seed is the options, a line feed, then the PPD, which the settings harness splits
        // at the first line feed. vec50 is copied before vec takes the model 10 PPD, so each seed
        // holds only one PPD.
        vec.push_back('\n');
        std::vector<uint8_t> vec50 = vec;
        vec50.insert(vec50.end(), vecPpd50.begin(), vecPpd50.end());
        Save("settings", "options-" + std::to_string(n) + "-model50", 0, vec50, false);
        vec.insert(vec.end(), vecPpd10.begin(), vecPpd10.end());
        Save("settings", "options-" + std::to_string(n) + "-model10", 0, vec, false);
        ++n;
    }
}

void BmpSeeds() {
    // SaveToBmpFile places its name under /tmp: a name in a scratch folder.
    const CScratchDir Dir("vl-fuzz-seed-");
    // The "/tmp/" prefix is cut off because SaveToBmpFile adds it back, so a folder
    // /tmp/vl-fuzz-seed-X gives the name vl-fuzz-seed-X/seed.bmp.
    const std::string strName = Dir.Path().substr(strlen("/tmp/")) + "/seed.bmp";
    const struct {
        const char* lpName;
        int nWidth, nHeight, nBits;
    } kImages[] = {{"rgb-5x3", 5, 3, 24}, {"grey-7x2", 7, 2, 8}, {"rgb-1x1", 1, 1, 24}};
    for (const auto& Image : kImages) {
        // Rows are rounded up to 4 bytes: 5 pixels of 24 bits need 15 bytes and get 16, 7 pixels
        // of 8 bits get 8, and 1 pixel of 24 bits gets 4.
        const int nStride = (Image.nWidth * Image.nBits / 8 + 3) / 4 * 4;
        std::vector<uint8_t> vecPixels(static_cast<size_t>(nStride) * Image.nHeight);
        for (size_t i = 0; i < vecPixels.size(); ++i)
            vecPixels[i] = static_cast<uint8_t>(i * 37);
        tagBITMAP Bmp = {};
        Bmp.bmWidth = Image.nWidth;
        Bmp.bmHeight = Image.nHeight;
        Bmp.bmWidthBytes = nStride;
        Bmp.bmPlanes = 1;
        Bmp.bmBitsPixel = static_cast<uint16_t>(Image.nBits);
        Bmp.bmBits = vecPixels.data();
        if (!SaveToBmpFile(strName.c_str(), &Bmp, 300))
            fprintf(stderr, "cannot write /tmp/%s\n", strName.c_str());
        // The seed is what SaveToBmpFile wrote, read back from disk, and it is saved even after a
        // reported failure.
        Save("bmp", Image.lpName, 0, ReadFileBytes("/tmp/" + strName), false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vl_fuzz_seeds CORPUS_DIR PPD_DIR\n");
        return 2;
    }
    g_strOut = argv[1];
    // VlFuzzInit comes first, so the jobs in ConversationSeeds run without real pauses and trace
    // into the scratch folder.
    VlFuzzInit();
    RasterSeeds();
    ConversationSeeds();
    SettingsSeeds(argv[2]);
    BmpSeeds();
    // The count includes seeds whose write failed; those failures were reported on stderr.
    printf("%d seed files written under %s\n", g_nWritten, g_strOut.c_str());
    return 0;
}
