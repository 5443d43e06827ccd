// The debug dumps of the job engine under /tmp: written only when the job
// asks for them (byDebugImages), their names, contents and modes, no symbolic
// link followed and no file of another user written. No other test that writes
// these names runs beside them (RESOURCE_LOCK in CMakeLists.txt).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "CScratchDir.h"
#include "JobTestSupport.h"
#include "PrivateFile.h"
#include "Util0.h"
#include "VlTestFiles.h"

namespace {

constexpr uint64_t kW = 672;

bool IsPrivateFile(const std::string& strPath) {
    struct stat St;
    return lstat(strPath.c_str(), &St) == 0 && S_ISREG(St.st_mode) && (St.st_mode & 0777) == 0600;
}

// Settings of a job that keeps its debug images.
tagVORLA_JOB_PROPERTY_CUPS DebugSettings(uint8_t byRibbon, uint8_t byPrintSide, uint8_t byPrintYMC,
                                         uint8_t byPrintK = 0) {
    tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(byRibbon, byPrintSide, byPrintYMC, byPrintK);
    Prop.byDebugImages = 1;
    return Prop;
}

// A plane of dwCount x dwH lines whose bytes tell plane, line and column apart.
std::unique_ptr<uint8_t[]> MakePlane(uint8_t bySeed, uint64_t dwCount, uint64_t dwH) {
    std::unique_ptr<uint8_t[]> lp(new uint8_t[dwCount * dwH * kW]);
    for (uint64_t n = 0; n < dwCount * dwH * kW; ++n)
        lp[n] = static_cast<uint8_t>(bySeed + n / kW * 5 + n % 3);
    return lp;
}

void Append(std::vector<uint8_t>* lpOut, const uint8_t* lp, uint64_t dwLen) {
    lpOut->insert(lpOut->end(), lp, lp + dwLen);
}

// A 600-pixel page of (40, 90, 200) whose first pixel of every row is
// (1, 2, 3) and last pixel (7, 8, 9), so its place on the head shows.
tagTEST_PAGE MarkedPage(int nHeight) {
    tagTEST_PAGE Page = MakePage(600, nHeight, 40, 90, 200);
    for (int y = 0; y < nHeight; ++y) {
        uint8_t* lpRow = &Page.vecPixels[static_cast<size_t>(y) * 1800];
        lpRow[0] = 1, lpRow[1] = 2, lpRow[2] = 3;
        lpRow[1797] = 7, lpRow[1798] = 8, lpRow[1799] = 9;
    }
    return Page;
}

}  // namespace

TEST(COneJobDumpTest, CardDumpsHoldThePlanesAndOutputHoldsOneCopy) {
    const uint64_t dwH = 8;
    const std::string strFront = "/tmp/front-54321.raw", strBack = "/tmp/back-54321.raw";
    for (const std::string& str : {strFront, strBack, std::string("/tmp/output.raw")})
        unlink(str.c_str());

    std::vector<uint8_t> vecFront, vecBack;
    uint64_t dwRet = 1;
    const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({}), [&] {
        CTestJob Job;
        Job.m_JobProp = DebugSettings(RIBBON_YMCKO, 3, 3, 1);
        Job.m_CaliValue.wUserPrintLen = 1016;
        Job.m_nCopies = 3;
        Job.m_wPageReceived = 54321;
        Job.m_dwPageHeight = dwH;
        Job.m_lpYMC1 = MakePlane(1, 3, dwH);
        Job.m_lpK1 = MakePlane(2, 1, dwH);
        Job.m_lpO1 = MakePlane(3, 1, dwH);
        Job.m_lpYMC2 = MakePlane(4, 3, dwH);
        Job.m_lpO2 = MakePlane(6, 1, dwH);
        Job.m_dwBottomYMC1 = Job.m_dwBottomK1 = Job.m_dwBottomO1 = dwH;
        Job.m_dwBottomYMC2 = Job.m_dwBottomO2 = dwH;
        Append(&vecFront, Job.m_lpYMC1.get(), 3 * dwH * kW);
        Append(&vecFront, Job.m_lpK1.get(), dwH * kW);
        Append(&vecFront, Job.m_lpO1.get(), dwH * kW);
        Append(&vecBack, Job.m_lpYMC2.get(), 3 * dwH * kW);
        Append(&vecBack, Job.m_lpO2.get(), dwH * kW);
        dwRet = Job.PrintOneCard(3);
    });
    EXPECT_EQ(0u, dwRet);
    EXPECT_EQ(vecFront, ReadFileBytes(strFront));
    EXPECT_EQ(vecBack, ReadFileBytes(strBack));

    // output.raw: the blocks of the last copy only, in sending order.
    const auto vecBlocks = FramesWith(Run.vecFrames, 0x8309);
    ASSERT_EQ(3u * 8u, vecBlocks.size());
    std::vector<uint8_t> vecLastCopy;
    for (size_t n = 16; n < 24; ++n)
        vecLastCopy.insert(vecLastCopy.end(), vecBlocks[n].vecData.begin(), vecBlocks[n].vecData.end());
    EXPECT_EQ(vecLastCopy, ReadFileBytes("/tmp/output.raw"));

    for (const std::string& str : {strFront, strBack, std::string("/tmp/output.raw")}) {
        EXPECT_TRUE(IsPrivateFile(str)) << str;
        unlink(str.c_str());
    }
}

TEST(COneJobDumpTest, CardDumpsExistEvenWhenEmpty) {
    const std::string strFront = "/tmp/front-54322.raw", strBack = "/tmp/back-54322.raw";
    unlink(strFront.c_str());
    unlink(strBack.c_str());
    RunWithPrinter(VpOptions({}), [&] {
        CTestJob Job;
        Job.m_JobProp = DebugSettings(RIBBON_YMCKO, 1, 0);
        Job.m_nCopies = 0;
        Job.m_wPageReceived = 54322;
        Job.m_dwPageHeight = 4;
        Job.PrintOneCard(0);
    });
    EXPECT_TRUE(IsPrivateFile(strFront));
    EXPECT_TRUE(IsPrivateFile(strBack));
    EXPECT_TRUE(ReadFileBytes(strFront).empty());
    EXPECT_TRUE(ReadFileBytes(strBack).empty());
    unlink(strFront.c_str());
    unlink(strBack.c_str());
}

TEST(COneJobDumpTest, SymbolicLinksAtTheDumpNamesAreNotFollowed) {
    const CScratchDir Scratch("vl-dump-");
    ASSERT_FALSE(Scratch.Path().empty());
    const std::string strTarget = Scratch.Path() + "/target";
    std::ofstream(strTarget) << "keep";
    const std::string kNames[] = {"/tmp/front-54323.raw", "/tmp/back-54323.raw", "/tmp/output.raw"};
    for (const std::string& str : kNames) {
        unlink(str.c_str());
        ASSERT_EQ(0, symlink(strTarget.c_str(), str.c_str())) << str;
    }

    uint64_t dwRet = 1;
    const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({"ribbon=0x02"}), [&] {
        CTestJob Job;
        Job.m_JobProp = DebugSettings(RIBBON_K, 1, 0);
        Job.m_CaliValue.wUserPrintLen = 1016;
        Job.m_nCopies = 1;
        Job.m_wPageReceived = 54323;
        Job.m_dwPageHeight = 4;
        Job.m_lpK1 = MakePlane(9, 1, 4);
        Job.m_dwBottomK1 = 4;
        dwRet = Job.PrintOneCard(1);
    });
    // The card is printed anyway; the files behind the links are untouched.
    EXPECT_EQ(0u, dwRet);
    EXPECT_EQ(1u, FramesWith(Run.vecFrames, 0x8309).size());
    EXPECT_EQ(std::vector<uint8_t>({'k', 'e', 'e', 'p'}), ReadFileBytes(strTarget));
    for (const std::string& str : kNames) {
        struct stat St;
        EXPECT_TRUE(lstat(str.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) << str;
        unlink(str.c_str());
    }
}

TEST(COneJobDumpTest, EveryPageIsDumpedAtHeadWidthBeforeTheImageChain) {
    unlink("/tmp/BmpOrg.bmp");
    // A 600-pixel page is centred: 36 columns of its first pixel on the left,
    // 36 of its last pixel on the right.
    const tagTEST_PAGE Page = MarkedPage(10);
    const tagJOB_RESULT Job = RunJob(DebugSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({}));
    ASSERT_EQ(std::vector<uint64_t>({0}), Job.vecPageRet);
    EXPECT_TRUE(IsPrivateFile("/tmp/BmpOrg.bmp"));

    tagBITMAP Bmp;
    memset(&Bmp, 0, sizeof(Bmp));
    ASSERT_EQ(0u, ReadBmpFile("/tmp/BmpOrg.bmp", &Bmp));
    std::unique_ptr<uint8_t[]> lpOwned(Bmp.bmBits);
    ASSERT_EQ(672, Bmp.bmWidth);
    ASSERT_EQ(10, Bmp.bmHeight);
    bool bSame = true;
    for (int y = 0; y < 10 && bSame; ++y) {
        for (int x = 0; x < 672 && bSame; ++x) {
            const uint8_t* lp = Bmp.bmBits + y * Bmp.bmWidthBytes + 3 * x;
            std::vector<uint8_t> vecWant = {40, 90, 200};
            if (x <= 36)
                vecWant = {1, 2, 3};
            else if (x >= 635)
                vecWant = {7, 8, 9};
            bSame = std::vector<uint8_t>(lp, lp + 3) == vecWant;
            EXPECT_TRUE(bSame) << "pixel " << x << ", " << y;
        }
    }
}

TEST(COneJobDumpTest, TurnedPageIsPlacedWithTheNegatedOffsetAndItsMaskIsNot) {
    // Calibration offset 10. The front is turned: it is copied 10 pixels to
    // the left of centre (so that it lands 10 to the right once turned),
    // while its mask (card type 2) moves by +10 + 15. The back, not turned,
    // is copied 10 pixels right of centre again.
    const tagTEST_PAGE Page = MarkedPage(300);
    tagVORLA_JOB_PROPERTY_CUPS Prop = DebugSettings(RIBBON_YMCKO, 3, 3);
    Prop.byRotate180 = 1;
    Prop.byCardType = 2;

    std::vector<uint8_t> vecFrontRow, vecBackRow, vecMaskRow;
    RunWithPrinter(VpOptions({"cal=2:10,0,1016,0"}), [&] {
        CTestJob Job;
        auto FirstRowOfDump = [](std::vector<uint8_t>* lpRow) {
            tagBITMAP Bmp;
            memset(&Bmp, 0, sizeof(Bmp));
            if (ReadBmpFile("/tmp/BmpOrg.bmp", &Bmp) != 0)
                return;
            std::unique_ptr<uint8_t[]> lpOwned(Bmp.bmBits);
            lpRow->assign(Bmp.bmBits, Bmp.bmBits + 3 * Bmp.bmWidth);
        };
        if (Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1) != 0 || !Job.m_lpO1)
            return;
        FirstRowOfDump(&vecFrontRow);
        vecMaskRow.assign(&Job.m_lpO1[150 * kW], &Job.m_lpO1[151 * kW]);
        if (Job.SendOnePageData(&Prop, &Page.Bmp, 1, 2) != 0)
            return;
        FirstRowOfDump(&vecBackRow);
    });

    // The page's first column lands at column 36 + offset.
    auto WantRow = [](int nStart) {
        static const uint8_t byFirst[3] = {1, 2, 3}, byLast[3] = {7, 8, 9}, byInner[3] = {40, 90, 200};
        std::vector<uint8_t> vec;
        for (int x = 0; x < 672; ++x) {
            const uint8_t* lp = x <= nStart ? byFirst : x >= nStart + 599 ? byLast : byInner;
            vec.insert(vec.end(), lp, lp + 3);
        }
        return vec;
    };
    EXPECT_EQ(WantRow(26), vecFrontRow);
    EXPECT_EQ(WantRow(46), vecBackRow);
    std::vector<uint8_t> vecWantMask(kW, 255);
    for (uint64_t x = 298 + 25; x < 428 + 25; ++x)
        vecWantMask[x] = 0;
    EXPECT_EQ(vecWantMask, vecMaskRow);
}

namespace {

// The four kinds of debug image a two-page, two-sided job of one card makes
// (the card dumps are named after the pages received, 2).
const char* const kTwoPageDumps[] = {"/tmp/BmpOrg.bmp", "/tmp/front-2.raw", "/tmp/back-2.raw", "/tmp/output.raw"};

struct tagFILE_STATE {
    bool bExists = false;
    uid_t nOwner = 0;
    mode_t nMode = 0;
    struct timespec tsModified = {};
    std::vector<uint8_t> vecBytes;
};

tagFILE_STATE FileState(const std::string& strPath) {
    tagFILE_STATE State;
    struct stat St;
    if (lstat(strPath.c_str(), &St) != 0)
        return State;
    State.bExists = true;
    State.nOwner = St.st_uid;
    State.nMode = St.st_mode & 07777;
    State.tsModified = St.st_mtim;
    State.vecBytes = ReadFileBytes(strPath);
    return State;
}

bool SameState(const tagFILE_STATE& A, const tagFILE_STATE& B) {
    return A.bExists == B.bExists && A.nOwner == B.nOwner && A.nMode == B.nMode &&
           A.tsModified.tv_sec == B.tsModified.tv_sec && A.tsModified.tv_nsec == B.tsModified.tv_nsec &&
           A.vecBytes == B.vecBytes;
}

// Runs a two-sided card of two pages with Prop and returns its page results.
tagJOB_RESULT RunTwoSidedCard(tagVORLA_JOB_PROPERTY_CUPS Prop) {
    static const tagTEST_PAGE Page = MarkedPage(6);
    return RunJob(Prop, {&Page.Bmp, &Page.Bmp}, VpOptions({}));
}

}  // namespace

// Debug images are off by default: a job neither creates the four kinds of
// file, nor writes or truncates the ones already there.
TEST(COneJobDumpTest, WithoutDebugImagesNoDumpIsCreatedWrittenOrTruncated) {
    for (const char* lpPath : kTwoPageDumps)
        unlink(lpPath);
    tagJOB_RESULT Job = RunTwoSidedCard(MakeSettings(RIBBON_YMCKO, 3, 3, 1));
    ASSERT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
    EXPECT_EQ(8u, FramesWith(Job.Printer.vecFrames, 0x8309).size());
    for (const char* lpPath : kTwoPageDumps)
        EXPECT_FALSE(FileState(lpPath).bExists) << lpPath;

    // Files of the job's own user, private and with content, stay as they are.
    std::vector<tagFILE_STATE> vecBefore;
    for (const char* lpPath : kTwoPageDumps) {
        WriteFileBytes(lpPath, {'o', 'l', 'd'});
        ASSERT_EQ(0, chmod(lpPath, 0600));
        vecBefore.push_back(FileState(lpPath));
    }
    Job = RunTwoSidedCard(MakeSettings(RIBBON_YMCKO, 3, 3, 1));
    ASSERT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
    for (size_t n = 0; n < vecBefore.size(); ++n) {
        EXPECT_TRUE(SameState(vecBefore[n], FileState(kTwoPageDumps[n]))) << kTwoPageDumps[n];
        unlink(kTwoPageDumps[n]);
    }

    // With the option the same job writes all four.
    Job = RunTwoSidedCard(DebugSettings(RIBBON_YMCKO, 3, 3, 1));
    ASSERT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
    for (const char* lpPath : kTwoPageDumps) {
        EXPECT_TRUE(IsPrivateFile(lpPath)) << lpPath;
        EXPECT_FALSE(ReadFileBytes(lpPath).empty()) << lpPath;
        unlink(lpPath);
    }
}

// The front's overcoat plane is never printed: a job keeps it only for the
// debug dump, and the back side's mask reuses it otherwise.
TEST(COneJobDumpTest, FrontOvercoatIsKeptOnlyForTheDump) {
    const tagTEST_PAGE Page = MarkedPage(6);
    for (uint8_t byDebug : {0, 1}) {
        SCOPED_TRACE(byDebug ? "with debug images" : "without debug images");
        tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 3, 3, 1);
        Prop.byDebugImages = byDebug;
        bool bFrontKept = !byDebug;
        uint64_t dwBackRet = 1;
        RunWithPrinter(VpOptions({}), [&] {
            CTestJob Job;
            if (Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1) != 0)
                return;
            bFrontKept = Job.m_lpO1 != nullptr;
            dwBackRet = Job.SendOnePageData(&Prop, &Page.Bmp, 1, 2);
        });
        EXPECT_EQ(byDebug != 0, bFrontKept);
        EXPECT_EQ(0u, dwBackRet) << "the card is printed either way";
    }
}

// A file at a dump name that another user could read is never written, even
// with debug images on: one owned by another user (when the test can make
// one), one of the job's user open to others, one with a second hard link.
// The card is printed all the same, and the refusals are noted for the
// filter's DEBUG line.
TEST(COneJobDumpTest, FilesOthersCouldReadAreNotWritten) {
    const bool bRoot = geteuid() == 0;
    VlTakeUnwrittenFiles(nullptr, 0);
    const std::string strLinkTwin = "/tmp/vl-dump-twin-" + std::to_string(getpid());
    std::vector<tagFILE_STATE> vecBefore;
    for (size_t n = 0; n < 4; ++n) {
        const char* lpPath = kTwoPageDumps[n];
        unlink(lpPath);
        WriteFileBytes(lpPath, {'t', 'h', 'e', 'i', 'r', 's'});
        if (n == 0 && bRoot) {
            ASSERT_EQ(0, chown(lpPath, 65534, 65534));  // nobody
            ASSERT_EQ(0, chmod(lpPath, 0666));
        } else if (n == 1) {
            ASSERT_EQ(0, chmod(lpPath, 0644));
        } else if (n == 2) {
            ASSERT_EQ(0, chmod(lpPath, 0600));
            unlink(strLinkTwin.c_str());
            ASSERT_EQ(0, link(lpPath, strLinkTwin.c_str()));
        } else {
            ASSERT_EQ(0, chmod(lpPath, 0660));
        }
        vecBefore.push_back(FileState(lpPath));
    }
    const tagJOB_RESULT Job = RunTwoSidedCard(DebugSettings(RIBBON_YMCKO, 3, 3, 1));
    EXPECT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
    EXPECT_EQ(8u, FramesWith(Job.Printer.vecFrames, 0x8309).size());

    char szList[1024];
    // The trace may be listed too, should /tmp/Kelvy.log not be private.
    EXPECT_LE(4u, VlTakeUnwrittenFiles(szList, sizeof(szList))) << szList;
    const std::string strList = szList;
    for (size_t n = 0; n < 4; ++n) {
        EXPECT_TRUE(SameState(vecBefore[n], FileState(kTwoPageDumps[n]))) << kTwoPageDumps[n];
        EXPECT_NE(std::string::npos, strList.find(kTwoPageDumps[n])) << strList;
        unlink(kTwoPageDumps[n]);
    }
    EXPECT_NE(std::string::npos, strList.find("/tmp/back-2.raw (has other hard links)")) << strList;
    EXPECT_NE(std::string::npos, strList.find("/tmp/front-2.raw (open to other users)")) << strList;
    if (bRoot) {
        EXPECT_NE(std::string::npos, strList.find("/tmp/BmpOrg.bmp (owned by another user)")) << strList;
    }
    unlink(strLinkTwin.c_str());
}
