// Runs of the built rastertovlcard as the spooler runs it, against the
// virtual card printer (vlcard-vprinter), for the filter's end-to-end tests:
// the filter arguments, PPD in the environment, a CUPS raster written with
// libcups, standard output and fd 3 wired to the printer. Included by one
// test source; everything is local to it.
#ifndef VL_TESTS_FILTER_FILTERRUN_H
#define VL_TESTS_FILTER_FILTERRUN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CScratchDir.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"
#include "VlTestPicture.h"
#include "VlTestRaster.h"

namespace {

const std::string kFilter = std::string(VL_BINARY_DIR) + "/filter/rastertovlcard";
const std::string kRunner = std::string(VL_BINARY_DIR) + "/vprinter/vlcard-vprinter";
const std::string kPpd = std::string(VL_TEST_DATA_DIR) + "/vlcard-model50.ppd";

// Spoils a raster file that libcups wrote, after its first page.
enum class RasterDamage {
    None,
    BadSecondHeader,    // the second page header says 0 bytes per line
    CutInSecondHeader,  // the file ends halfway through the second header
    CutInLastPixels,    // the last 100 bytes of the second page's pixels are missing
};

// Applies Damage to the raster file of two equal pages. The second page
// header is found as the second copy of the first one, which starts right
// after the 4-byte sync word.
bool DamageRaster(const std::string& strPath, RasterDamage Damage) {
    if (Damage == RasterDamage::None)
        return true;
    std::vector<uint8_t> vecFile = ReadFileBytes(strPath);
    const size_t nHeader = sizeof(cups_page_header2_t);
    if (vecFile.size() < 4 + nHeader + 100)
        return false;
    const auto itFirst = vecFile.begin() + 4;
    const auto itSecond = std::search(itFirst + 1, vecFile.end(), itFirst, itFirst + static_cast<long>(nHeader));
    if (itSecond == vecFile.end())
        return false;
    const size_t nSecond = static_cast<size_t>(itSecond - vecFile.begin());
    if (Damage == RasterDamage::BadSecondHeader) {
        const uint32_t dwZero = 0;
        memcpy(&vecFile[nSecond + offsetof(cups_page_header2_t, cupsBytesPerLine)], &dwZero, sizeof(dwZero));
    } else if (Damage == RasterDamage::CutInSecondHeader) {
        vecFile.resize(nSecond + nHeader / 2);
    } else {
        if (vecFile.size() < nSecond + nHeader + 100)
            return false;
        vecFile.resize(vecFile.size() - 100);
    }
    return WriteFileBytes(strPath, vecFile);
}

struct tagFILTER_RUN {
    int nExit = -1;                     // exit status, 128 + signal when killed
    std::string strStderr;              // the PAGE:, ERROR: and other lines, without the status lines
    std::string strStatus;              // the STATE:, ATTR: and INFO: lines
    nlohmann::json jReport;             // the printer's report (null without printer)
    std::vector<std::string> vecCodes;  // command codes the printer received, "0x0400"...
    tagPICTURE Front;                   // the printer's preview of the first card's front (empty without)
    tagPICTURE FrontBlack;              // and of its black panel
};

// Where standard input of a run comes from.
enum class StdinFrom {
    File,      // the file itself
    SlowPipe,  // a non-blocking pipe that the test fills in small pieces
};

// Writes the file into fd in pieces of 512 bytes, 1 ms apart, so that the
// reader finds the pipe empty now and then.
void FeedSlowly(int fd, const std::string& strPath) {
    const std::vector<uint8_t> vecFile = ReadFileBytes(strPath);
    for (size_t n = 0; n < vecFile.size(); n += 512) {
        const size_t nChunk = std::min<size_t>(512, vecFile.size() - n);
        if (write(fd, vecFile.data() + n, nChunk) != static_cast<ssize_t>(nChunk))
            break;
        usleep(1000);
    }
}

// Runs lpArgv (argv[0] first) with PPD set, standard error captured and,
// when strStdin is not empty, standard input from that file as Stdin says.
tagFILTER_RUN RunCommand(const std::vector<std::string>& vecArgv, const std::string& strStdin,
                         StdinFrom Stdin = StdinFrom::File, const char* lpPpd = kPpd.c_str()) {
    tagFILTER_RUN Run;
    tagCHILD_SETUP Setup;
    Setup.vecArgs = vecArgv;
    Setup.vecEnv = {lpPpd != nullptr ? std::string("PPD=") + lpPpd : std::string("PPD")};
    int fdPipe[2] = {-1, -1};
    if (!strStdin.empty() && Stdin == StdinFrom::SlowPipe) {
        if (pipe2(fdPipe, O_CLOEXEC) != 0)
            return Run;
        // Only the read end's description is non-blocking; the test writes
        // through the other one.
        fcntl(fdPipe[0], F_SETFL, fcntl(fdPipe[0], F_GETFL) | O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
        Setup.fdStdin = fdPipe[0];
    } else {
        Setup.strStdin = strStdin;
    }
    std::thread Feeder;
    if (fdPipe[1] >= 0)
        Feeder = std::thread([&fdPipe, &strStdin]() {
            FeedSlowly(fdPipe[1], strStdin);
            close(fdPipe[1]);
        });
    const tagCHILD_RUN Child = VlRunChild(Setup, 300);
    if (Feeder.joinable())
        Feeder.join();
    std::istringstream Lines(Child.strErr);
    for (std::string strLine; std::getline(Lines, strLine);) {
        const bool bStatus = strLine.compare(0, 6, "STATE:") == 0 || strLine.compare(0, 5, "ATTR:") == 0 ||
                             strLine.compare(0, 5, "INFO:") == 0;
        (bStatus ? Run.strStatus : Run.strStderr) += strLine + "\n";
    }
    Run.nExit = Child.nExit;
    return Run;
}

// Runs the filter against the virtual printer with the given printer
// options. With bStdin the raster comes on standard input (six arguments).
// Mode and Damage say how the raster file is written and spoiled.
// Runs the filter against the virtual printer with the given printer
// options on the raster file strRaster in Dir, with PPD set to lpPpd (unset
// when null). With bStdin the raster comes on standard input (six
// arguments), as Stdin says. The front of the first card is read from the
// printer's preview.
tagFILTER_RUN RunFilterOnFile(const CScratchDir& Dir, const std::string& strOptions, const std::string& strRaster,
                              const std::vector<std::string>& vecPrinter, bool bStdin, StdinFrom Stdin,
                              const char* lpPpd) {
    std::vector<std::string> vecArgv = {kRunner, "--out", Dir.Path() + "/out"};
    for (const std::string& str : vecPrinter)
        vecArgv.push_back("--" + str);
    vecArgv.insert(vecArgv.end(), {"--", kFilter, "17", "tester", "card", "1", strOptions});
    if (!bStdin)
        vecArgv.push_back(strRaster);
    tagFILTER_RUN Run = RunCommand(vecArgv, bStdin ? strRaster : "", Stdin, lpPpd);
    std::ifstream Report(Dir.Path() + "/out/report.json");
    if (Report)
        Run.jReport = nlohmann::json::parse(Report, nullptr, false);
    if (Run.jReport.is_object()) {
        for (const auto& jCommand : Run.jReport["commands"]) {
            if (jCommand.contains("code"))
                Run.vecCodes.push_back(jCommand["code"].get<std::string>());
        }
    }
    ReadPng(Dir.Path() + "/out/card-1-front.png", &Run.Front);
    ReadPng(Dir.Path() + "/out/card-1-front-black.png", &Run.FrontBlack);
    return Run;
}

// The same on a raster of the given pages, written as Mode says and spoiled
// as Damage says.
tagFILTER_RUN RunFilter(const std::string& strOptions, const std::vector<tagTEST_RASTER_PAGE>& vecPages,
                        const std::vector<std::string>& vecPrinter, bool bStdin = false,
                        cups_mode_t Mode = CUPS_RASTER_WRITE, RasterDamage Damage = RasterDamage::None,
                        StdinFrom Stdin = StdinFrom::File, const char* lpPpd = kPpd.c_str()) {
    CScratchDir Dir("vl-e2e-");
    const std::string strRaster = Dir.Path() + "/job.ras";
    std::vector<uint8_t> vecRaster;
    EXPECT_TRUE(MakeTestRaster(vecPages, Mode, &vecRaster));
    EXPECT_TRUE(WriteFileBytes(strRaster, vecRaster));
    EXPECT_TRUE(DamageRaster(strRaster, Damage));
    return RunFilterOnFile(Dir, strOptions, strRaster, vecPrinter, bStdin, Stdin, lpPpd);
}

// The raster stream of one 24-bit RGB page at 300 dpi: lpfnHeader fills in
// what the page needs beyond its size, vecPixels holds its lines.
template <typename FN>
std::vector<uint8_t> MakePageRaster(unsigned nWidth, unsigned nHeight, const std::vector<uint8_t>& vecPixels,
                                    FN lpfnHeader) {
    tagRASTER_PAGE_OUT Page = {VlRgbPageHeader(nWidth, nHeight), [&vecPixels, nWidth](unsigned y, uint8_t* lpLine) {
                                   memcpy(lpLine, vecPixels.data() + 3ULL * nWidth * y, 3ULL * nWidth);
                               }};
    lpfnHeader(Page.Header);
    std::vector<uint8_t> vecRaster;
    EXPECT_EQ(3ULL * nWidth * nHeight, vecPixels.size());
    if (vecPixels.size() == 3ULL * nWidth * nHeight) {
        EXPECT_TRUE(VlWriteRasterBytes(CUPS_RASTER_WRITE, {Page}, &vecRaster));
    }
    return vecRaster;
}

// A white page of 638 x 120 pixels with a block of grey byGrey (all three
// colours) over columns 100 to 299 and lines 40 to 79.
std::vector<uint8_t> MakeGreyBlockRaster(uint8_t byGrey) {
    std::vector<uint8_t> vecPixels(638 * 120 * 3, 255);
    for (unsigned y = 40; y < 80; ++y)
        std::fill_n(vecPixels.begin() + (y * 638 + 100) * 3, 200 * 3, byGrey);
    return MakePageRaster(638, 120, vecPixels, [](cups_page_header2_t&) {});
}

// A photo of 400 x 600 pixels at 300 dpi in mid tones (nothing white), as
// the spooler's image prefilter makes it when it fits a picture onto a CR-80
// card: a page the size of the photo whose header puts it in the card's
// middle (page size and imaging box in points).
std::vector<uint8_t> MakeFittedPhotoRaster() {
    std::vector<uint8_t> vecPixels(400 * 600 * 3);
    for (unsigned y = 0; y < 600; ++y) {
        for (unsigned x = 0; x < 400; ++x) {
            uint8_t* lpPixel = &vecPixels[3 * (y * 400 + x)];
            lpPixel[0] = static_cast<uint8_t>(80 + (x + y) % 120);
            lpPixel[1] = static_cast<uint8_t>(100 + x % 100);
            lpPixel[2] = static_cast<uint8_t>(60 + y % 140);
        }
    }
    return MakePageRaster(400, 600, vecPixels, [](cups_page_header2_t& Header) {
        Header.PageSize[0] = 153;
        Header.PageSize[1] = 243;
        Header.cupsPageSize[0] = 153.0f;
        Header.cupsPageSize[1] = 243.0f;
        const float aBox[4] = {28.5f, 49.5f, 124.5f, 193.5f};
        memcpy(Header.cupsImagingBBox, aBox, sizeof(aBox));
    });
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> vec;
    for (const auto& l : lists)
        vec.insert(vec.end(), l.begin(), l.end());
    return vec;
}

const std::vector<std::string> kReady = {"0x0400", "0x0400"};
const std::vector<std::string> kFirstPage = Join({kReady, {"0x8001", "0x040C", "0x040B"}});
// After a job that printed, the prints left are asked once more.
const std::vector<std::string> kPrintsLeft = {"0x040B"};

// One copy of a card with the given panel selects.
std::vector<std::string> CopyCodes(const std::vector<std::string>& vecSelects) {
    std::vector<std::string> vec = Join({kReady, {"0x0500", "0x8100", "0x8100", "0x8102", "0x8200"}});
    for (const std::string& str : vecSelects)
        vec.insert(vec.end(), {str, "0x8309"});
    vec.insert(vec.end(), {"0x8201", "0x0501"});
    return vec;
}

const tagTEST_RASTER_PAGE kSmallPage = {638, 24, 24, 1, ePixelsDark};

}  // namespace

#endif  // VL_TESTS_FILTER_FILTERRUN_H
