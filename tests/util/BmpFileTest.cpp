// Writing and reading BMP files: header fields, row order, palettes, refusal
// of malformed files, and private files that never follow a planted link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CScratchDir.h"
#include "Util0.h"
#include "VlTestFiles.h"

namespace {

// A bitmap with its own pixel buffer; pixel bytes follow a pattern that
// differs from row to row and column to column.
struct CTestBitmap {
    // vecBits holds nStride * nHeight * wPlanes bytes. Byte i gets i * 7 plus 13 per row, modulo
    // 256, so a row in the wrong place fails the comparison.
    CTestBitmap(int64_t nWidth, int64_t nHeight, int64_t nStride, uint16_t wPlanes, uint16_t wBitsPixel)
        : vecBits(static_cast<size_t>(nStride * nHeight * wPlanes)) {
        for (size_t i = 0; i < vecBits.size(); ++i)
            vecBits[i] = static_cast<uint8_t>(i * 7 + i / nStride * 13);
        // The fields in tagBITMAP order: type, width, height, stride, planes, bits per pixel and a
        // pointer into vecBits.
        bmp = {0x5250, nWidth, nHeight, nStride, wPlanes, wBitsPixel, vecBits.data()};
    }
    // Row nRow as stored in memory, top row first, one stride long.
    std::vector<uint8_t> Row(int64_t nRow) const {
        auto it = vecBits.begin() + nRow * bmp.bmWidthBytes;
        return std::vector<uint8_t>(it, it + bmp.bmWidthBytes);
    }
    std::vector<uint8_t> vecBits;
    tagBITMAP bmp;
};

// Each test writes under its own names in /tmp so parallel runs never meet.
class CBmpFileTest : public ::testing::Test {
protected:
    // Returns the bare name, since SaveToBmpFile puts it under /tmp itself, and records the full
    // /tmp path for TearDown. A tag used twice yields the same name.
    std::string Name(const std::string& strTag) {
        const std::string strName = "vlbmptest-" + std::to_string(getpid()) + "-" + strTag + ".bmp";
        m_vecCreated.push_back("/tmp/" + strName);
        return strName;
    }
    void TearDown() override {
        // The return of unlink is ignored, so duplicate entries and saves that made no file are
        // harmless.
        for (const auto& strPath : m_vecCreated)
            unlink(strPath.c_str());
    }
    std::vector<std::string> m_vecCreated;
};

// The caller keeps dwPos + dwLen within vec; the tests check the file size before slicing.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& vec, size_t dwPos, size_t dwLen) {
    return std::vector<uint8_t>(vec.begin() + dwPos, vec.begin() + dwPos + dwLen);
}

}  // namespace

TEST_F(CBmpFileTest, DumpsWorkingImageBottomRowFirst) {
    // 672 pixels of 3 bytes give a 2016-byte stride with no padding. The file is 54 header bytes
    // plus 100 * 2016, which is 201654 bytes.
    CTestBitmap img(672, 100, 2016, 1, 24);
    const std::string strName = Name("working");
    // umask 0, so the 0600 checked at the end is the mode SaveToBmpFile chose.
    mode_t oldMask = umask(0);
    const bool bSaved = SaveToBmpFile(strName.c_str(), &img.bmp, 300);
    umask(oldMask);
    ASSERT_TRUE(bSaved);

    const std::vector<uint8_t> vecFile = ReadFileBytes("/tmp/" + strName);
    ASSERT_EQ(54u + 100u * 2016u, vecFile.size());
    EXPECT_EQ('B', vecFile[0]);
    EXPECT_EQ('M', vecFile[1]);
    struct tagFIELD {
        const char* lpName;
        size_t dwPos;
        int nBytes;
        uint32_t dwWant;
    };
    // Offsets into the 14-byte file header and the 40-byte info header, all little-endian. 300 dpi
    // becomes 11812 pixels per metre: 11811.02 truncated, plus 1.
    const tagFIELD kFields[] = {
        {"file size", 2, 4, 54 + 100 * 2016},
        {"reserved", 6, 4, 0},
        {"pixel offset", 10, 4, 54},
        {"info size", 14, 4, 40},
        {"width", 18, 4, 672},
        {"height", 22, 4, 100},
        {"planes", 26, 2, 1},
        {"bits", 28, 2, 24},
        {"compression", 30, 4, 0},
        {"image size", 34, 4, 0},
        {"x ppm", 38, 4, 11812},
        {"y ppm", 42, 4, 11812},
        {"colours used", 46, 4, 0},
        {"important", 50, 4, 0},
    };
    for (const auto& f : kFields) {
        EXPECT_EQ(f.dwWant, f.nBytes == 2 ? Le16At(vecFile, f.dwPos) : Le32At(vecFile, f.dwPos)) << f.lpName;
    }
    for (int nRow = 0; nRow < 100; ++nRow) {
        // File row 0 holds image row 99: the last row in memory comes first.
        ASSERT_EQ(img.Row(99 - nRow), Slice(vecFile, 54 + nRow * 2016, 2016)) << "file row " << nRow;
    }

    struct stat st;
    ASSERT_EQ(0, stat(("/tmp/" + strName).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(CBmpFileTest, LayoutByDepth) {
    struct tagCASE {
        const char* lpName;
        uint16_t wPlanes;
        uint16_t wBitsPixel;
        int64_t nStride;
        uint32_t dwOffset;
        uint32_t dwColours;
        bool bBottomFirst;
    };
    // Only 24-bit images are turned bottom row first; every other depth goes
    // out as stored, and only 8-bit images carry the palette.
    const tagCASE kCases[] = {
        {"24 bit", 1, 24, 12, 54, 0, true},
        {"8 bit", 1, 8, 4, 1078, 256, false},
        {"8 bit as 8 planes of 1", 8, 1, 4, 1078, 256, false},
        {"32 bit", 1, 32, 16, 54, 0, false},
        {"1 bit", 1, 1, 4, 54, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CTestBitmap img(4, 3, c.nStride, c.wPlanes, c.wBitsPixel);
        const std::string strName = Name("depth");
        ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &img.bmp, 300));
        const std::vector<uint8_t> vecFile = ReadFileBytes("/tmp/" + strName);
        // 24-bit pixels take stride * 3 rows. Other depths take the stride once per plane, so 8
        // planes of 1 bit with stride 4 give 8 * 4 * 3 = 96 bytes.
        const size_t dwPixels = (c.wBitsPixel == 24 ? 1 : c.wPlanes) * c.nStride * 3;
        ASSERT_EQ(c.dwOffset + dwPixels, vecFile.size());
        EXPECT_EQ(vecFile.size(), Le32At(vecFile, 2));
        // 1078 for 8 bits is 54 header bytes plus 256 palette entries of 4 bytes each.
        EXPECT_EQ(c.dwOffset, Le32At(vecFile, 10));
        EXPECT_EQ(c.wPlanes, Le16At(vecFile, 26));
        EXPECT_EQ(c.wBitsPixel, Le16At(vecFile, 28));
        // Colours used and important colours both hold 256 when a palette is written, and 0
        // otherwise.
        EXPECT_EQ(c.dwColours, Le32At(vecFile, 46));
        EXPECT_EQ(c.dwColours, Le32At(vecFile, 50));
        if (c.dwColours == 256) {
            for (uint32_t i = 0; i < 256; ++i) {
                // A grey palette: entry i holds blue, green and red all equal to i, then a zero
                // byte.
                ASSERT_EQ(std::vector<uint8_t>({uint8_t(i), uint8_t(i), uint8_t(i), 0}), Slice(vecFile, 54 + 4 * i, 4))
                    << "palette entry " << i;
            }
        }
        if (c.bBottomFirst) {
            for (int nRow = 0; nRow < 3; ++nRow)
                EXPECT_EQ(img.Row(2 - nRow), Slice(vecFile, c.dwOffset + nRow * c.nStride, c.nStride));
        } else {
            // Depths that are not turned are copied byte for byte, all planes in stored order.
            EXPECT_EQ(img.vecBits, Slice(vecFile, c.dwOffset, dwPixels));
        }
    }
}

TEST_F(CBmpFileTest, ResolutionInPixelsPerMetre) {
    // dpi / 25.4 * 1000, truncated, plus 1
    const std::pair<uint64_t, uint32_t> kCases[] = {{300, 11812}, {600, 23623}, {96, 3780}, {1, 40}, {0, 1}};
    // A 1 x 1 24-bit picture: 3 bytes padded to a stride of 4.
    CTestBitmap img(1, 1, 4, 1, 24);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.first);
        const std::string strName = Name("dpi");
        ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &img.bmp, c.first));
        const std::vector<uint8_t> vecFile = ReadFileBytes("/tmp/" + strName);
        EXPECT_EQ(c.second, Le32At(vecFile, 38));
        EXPECT_EQ(c.second, Le32At(vecFile, 42));
    }
}

TEST_F(CBmpFileTest, SecondDumpReplacesTheFirst) {
    CTestBitmap big(672, 10, 2016, 1, 24);
    CTestBitmap small(2, 2, 8, 1, 24);
    const std::string strName = Name("replace");
    // The first file is 54 + 10 * 2016 bytes, far longer than the second.
    ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &big.bmp, 300));
    ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &small.bmp, 300));
    const std::vector<uint8_t> vecFile = ReadFileBytes("/tmp/" + strName);
    // 54 + 2 * 8 bytes: nothing of the larger first file remains.
    ASSERT_EQ(54u + 16u, vecFile.size());
    // The file's first row is row 1 of the small bitmap, its bottom row.
    EXPECT_EQ(small.Row(1), Slice(vecFile, 54, 8));
}

TEST_F(CBmpFileTest, PlantedLinkIsNotFollowed) {
    const CScratchDir Scratch("vlbmplink");
    const std::string& strDir = Scratch.Path();
    ASSERT_FALSE(strDir.empty());
    const std::string strTarget = strDir + "/victim";
    WriteFileBytes(strTarget, {'k', 'e', 'e', 'p'});
    const std::string strName = Name("link");
    // The link sits at the exact /tmp path the save would create and points into the scratch
    // directory.
    ASSERT_EQ(0, symlink(strTarget.c_str(), ("/tmp/" + strName).c_str()));
    CTestBitmap img(4, 2, 12, 1, 24);
    // The save reports failure, and the target keeps its four bytes.
    EXPECT_FALSE(SaveToBmpFile(strName.c_str(), &img.bmp, 300));
    EXPECT_EQ("keep", ReadFileText(strTarget));
}

TEST_F(CBmpFileTest, LongNamesNeverOverflowThePath) {
    CTestBitmap img(1, 1, 4, 1, 24);
    // "/tmp/" plus 250 characters is the longest path: written.
    std::string strFits = Name("long");
    // The padding goes after the ".bmp" of the tagged name, which brings the name to exactly 250
    // characters.
    strFits += std::string(250 - strFits.size(), 'n');
    m_vecCreated.push_back("/tmp/" + strFits);
    EXPECT_TRUE(SaveToBmpFile(strFits.c_str(), &img.bmp, 300));
    // 54 header bytes plus one 4-byte row.
    EXPECT_EQ(58u, ReadFileBytes("/tmp/" + strFits).size());
    unlink(("/tmp/" + strFits).c_str());

    // One more is refused, and no file appears under the name cut short.
    const std::string strTooLong = strFits + "n";
    EXPECT_FALSE(SaveToBmpFile(strTooLong.c_str(), &img.bmp, 300));
    struct stat st;
    // The 251-character name is not cut down to the 250-character one and written there.
    EXPECT_NE(0, lstat(("/tmp/" + strFits).c_str(), &st));
    EXPECT_FALSE(SaveToBmpFile(std::string(4000, 'n').c_str(), &img.bmp, 300));
}

TEST_F(CBmpFileTest, UnusableBitmapsCreateNothing) {
    struct tagCASE {
        const char* lpName;
        int64_t nWidth, nHeight, nStride;
        bool bNoBits;
    };
    // 0x80000000 does not fit the header's signed 32-bit width. 0x7FFFFFFF rows of 12 bytes come
    // to about 25.8 GB of pixels, past the 32-bit file size.
    const tagCASE kCases[] = {
        {"no pixels", 4, 2, 12, true},
        {"negative width", -4, 2, 12, false},
        {"negative height", 4, -2, 12, false},
        {"negative stride", 4, 2, -12, false},
        {"width beyond the header", 0x80000000LL, 2, 12, false},
        {"file beyond 4 GiB", 4, 0x7FFFFFFF, 12, false},
    };
    CTestBitmap img(4, 2, 12, 1, 24);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        // Each case starts from the valid 4 x 2 bitmap and changes only its listed fields, so its
        // one bad field is what gets it refused.
        tagBITMAP bmp = img.bmp;
        bmp.bmWidth = c.nWidth;
        bmp.bmHeight = c.nHeight;
        bmp.bmWidthBytes = c.nStride;
        if (c.bNoBits)
            bmp.bmBits = nullptr;
        const std::string strName = Name("unusable");
        EXPECT_FALSE(SaveToBmpFile(strName.c_str(), &bmp, 300));
        struct stat st;
        // No file may exist under the name afterwards, not even an empty one.
        EXPECT_NE(0, lstat(("/tmp/" + strName).c_str(), &st));
    }
    EXPECT_FALSE(SaveToBmpFile(Name("nobmp").c_str(), nullptr, 300));
    EXPECT_FALSE(SaveToBmpFile(nullptr, &img.bmp, 300));
}

TEST_F(CBmpFileTest, ReadsBackWhatWasDumpedTopRowFirst) {
    struct tagCASE {
        int64_t nWidth, nHeight, nStride;
    };
    // 7 pixels make 21 bytes, padded to 24; 672 x 600 is more than 1 MiB of pixels.
    const tagCASE kCases[] = {{7, 5, 24}, {672, 600, 2016}, {1, 1, 4}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nWidth);
        CTestBitmap img(c.nWidth, c.nHeight, c.nStride, 1, 24);
        const std::string strName = Name("roundtrip");
        ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &img.bmp, 300));
        tagBITMAP bmp = {};
        // The read returns pixels top row first, so they equal the rows as they were in memory.
        ASSERT_EQ(0u, ReadBmpFile(("/tmp/" + strName).c_str(), &bmp));
        // The test takes ownership of bmBits and frees it with delete[].
        std::unique_ptr<uint8_t[]> lpOwned(bmp.bmBits);
        EXPECT_EQ(0, bmp.bmType);
        EXPECT_EQ(c.nWidth, bmp.bmWidth);
        EXPECT_EQ(c.nHeight, bmp.bmHeight);
        EXPECT_EQ(c.nStride, bmp.bmWidthBytes);
        EXPECT_EQ(1, bmp.bmPlanes);
        EXPECT_EQ(24, bmp.bmBitsPixel);
        ASSERT_NE(nullptr, bmp.bmBits);
        EXPECT_EQ(img.vecBits, std::vector<uint8_t>(bmp.bmBits, bmp.bmBits + c.nStride * c.nHeight));
    }
}

namespace {

// Builds a BMP file by hand, independent of SaveToBmpFile.
struct tagBMP_FIELDS {
    // The defaults describe a valid 3 x 2 8-bit file. 256 palette entries (1024 bytes) after the
    // 54 header bytes put the pixels at 1078, and two 4-byte rows make 8 pixel bytes.
    int32_t nWidth = 3;
    int32_t nHeight = 2;
    uint16_t wPlanes = 1;
    uint16_t wBitsPixel = 8;
    uint32_t dwOffset = 1078;
    size_t dwPaletteBytes = 1024;
    size_t dwPixelBytes = 8;  // rows of 4 bytes for 3 pixels
};

std::vector<uint8_t> BuildBmp(const tagBMP_FIELDS& f, const std::vector<uint8_t>& vecPalette,
                              const std::vector<uint8_t>& vecPixels) {
    // Only the signature, pixel offset, info size, width, height, planes and bits are written. The
    // file size and every other field stay zero, and the eight-bit test shows the reader accepts
    // that.
    std::vector<uint8_t> vec(54, 0);
    // Stores dwValue little-endian, low byte first.
    auto put32 = [&vec](size_t dwPos, uint32_t dwValue) {
        for (int i = 0; i < 4; ++i)
            vec[dwPos + i] = static_cast<uint8_t>(dwValue >> (8 * i));
    };
    vec[0] = 'B';
    vec[1] = 'M';
    put32(10, f.dwOffset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(f.nWidth));
    put32(22, static_cast<uint32_t>(f.nHeight));
    vec[26] = static_cast<uint8_t>(f.wPlanes);
    vec[27] = static_cast<uint8_t>(f.wPlanes >> 8);
    vec[28] = static_cast<uint8_t>(f.wBitsPixel);
    vec[29] = static_cast<uint8_t>(f.wBitsPixel >> 8);
    // Palette and pixels are cut to the smaller of the asked length and what the caller supplied,
    // so a short count makes a file that is cut short.
    vec.insert(vec.end(), vecPalette.begin(), vecPalette.begin() + std::min(f.dwPaletteBytes, vecPalette.size()));
    // Pixels follow at the offset when it lies within reach; a far offset
    // (a lying header) gets no padding.
    if (f.dwOffset < 65536)
        vec.resize(std::max<size_t>(vec.size(), f.dwOffset), 0);
    vec.insert(vec.end(), vecPixels.begin(), vecPixels.begin() + std::min(f.dwPixelBytes, vecPixels.size()));
    return vec;
}

}  // namespace

TEST_F(CBmpFileTest, ReadsEightBitThroughThePaletteBlueByte) {
    // Palette entry v: blue 255 - v, green and red something else.
    std::vector<uint8_t> vecPalette(1024);
    for (int v = 0; v < 256; ++v) {
        // Only the blue byte follows the index, so a read through green or red would yield 0x11 or
        // 0x22 instead.
        vecPalette[4 * v] = static_cast<uint8_t>(255 - v);
        vecPalette[4 * v + 1] = 0x11;
        vecPalette[4 * v + 2] = 0x22;
        vecPalette[4 * v + 3] = 0x33;
    }
    // Bottom row first in the file: indexes 10 20 30 pad, then 0 1 255 pad.
    const std::vector<uint8_t> vecPixels = {10, 20, 30, 0, 0, 1, 255, 7};
    const std::string strName = Name("eight");
    WriteFileBytes("/tmp/" + strName, BuildBmp(tagBMP_FIELDS(), vecPalette, vecPixels));

    tagBITMAP bmp = {};
    ASSERT_EQ(0u, ReadBmpFile(("/tmp/" + strName).c_str(), &bmp));
    std::unique_ptr<uint8_t[]> lpOwned(bmp.bmBits);
    EXPECT_EQ(3, bmp.bmWidth);
    EXPECT_EQ(2, bmp.bmHeight);
    EXPECT_EQ(4, bmp.bmWidthBytes);
    EXPECT_EQ(8, bmp.bmBitsPixel);
    // Top row first, through the palette: 0, 1 and 255 become 255, 254 and 0, and the pad byte 7
    // becomes 248. Then 10, 20 and 30 become 245, 235 and 225, and pad 0 becomes 255.
    const std::vector<uint8_t> vecWant = {255, 254, 0, 248, 245, 235, 225, 255};
    EXPECT_EQ(vecWant, std::vector<uint8_t>(bmp.bmBits, bmp.bmBits + 8));
}

TEST_F(CBmpFileTest, ReadRefusesBadArgumentsAndMalformedFiles) {
    const std::vector<uint8_t> vecPalette(1024, 0);
    const std::vector<uint8_t> vecPixels(64, 0x5A);
    struct tagCASE {
        const char* lpName;
        tagBMP_FIELDS f;
        // Either the code 50, which the depth cases expect, or VL_BAD_DATA.
        uint64_t dwWant;
    };
    // Takes a plain function pointer; the capture-free lambdas below convert to it, and each edits
    // a copy of the defaults.
    auto fields = [](void (*lpfnEdit)(tagBMP_FIELDS&)) {
        tagBMP_FIELDS f;
        lpfnEdit(f);
        return f;
    };
    const tagCASE kCases[] = {
        // depths other than one plane of 8 or 24 bits
        {"32 bit", fields([](tagBMP_FIELDS& f) {
             f.wBitsPixel = 32;
             f.dwOffset = 54;
         }),
         50},
        {"16 bit", fields([](tagBMP_FIELDS& f) {
             f.wBitsPixel = 16;
             f.dwOffset = 54;
         }),
         50},
        {"1 bit", fields([](tagBMP_FIELDS& f) { f.wBitsPixel = 1; }), 50},
        {"3 planes of 8", fields([](tagBMP_FIELDS& f) {
             f.wPlanes = 3;
             f.dwOffset = 54;
         }),
         50},
        // headers that do not fit the file
        {"top-down", fields([](tagBMP_FIELDS& f) { f.nHeight = -2; }), VL_BAD_DATA},
        {"zero width", fields([](tagBMP_FIELDS& f) { f.nWidth = 0; }), VL_BAD_DATA},
        {"negative width", fields([](tagBMP_FIELDS& f) { f.nWidth = -3; }), VL_BAD_DATA},
        {"zero height", fields([](tagBMP_FIELDS& f) { f.nHeight = 0; }), VL_BAD_DATA},
        {"pixels past the end", fields([](tagBMP_FIELDS& f) { f.nHeight = 3; }), VL_BAD_DATA},
        {"huge image", fields([](tagBMP_FIELDS& f) {
             // 0x7FFFFFFF rows of 0x7FFFFFFF pixels cannot match the 8 pixel bytes in the file.
             f.nWidth = 0x7FFFFFFF;
             f.nHeight = 0x7FFFFFFF;
         }),
         VL_BAD_DATA},
        {"offset past the end", fields([](tagBMP_FIELDS& f) {
             // Far beyond the file, and BuildBmp adds no padding for an offset this large.
             f.dwOffset = 0xFFFFFFF0u;
             f.dwPixelBytes = 0;
         }),
         VL_BAD_DATA},
        {"pixels cut short", fields([](tagBMP_FIELDS& f) { f.dwPixelBytes = 7; }), VL_BAD_DATA},
        {"offset leaves too little", fields([](tagBMP_FIELDS& f) {
             // The pixels start 2 bytes late and only 6 follow, while two 4-byte rows need 8.
             f.dwOffset = 1080;
             f.dwPixelBytes = 6;
         }),
         VL_BAD_DATA},
        {"palette cut short", fields([](tagBMP_FIELDS& f) {
             // Only 100 of the 1024 palette bytes are present, with the offset right after them
             // and no pixels.
             f.dwPaletteBytes = 100;
             f.dwOffset = 154;
             f.dwPixelBytes = 0;
         }),
         VL_BAD_DATA},
        {"24 bit without pixels", fields([](tagBMP_FIELDS& f) {
             // 3 pixels of 3 bytes pad to 12 bytes per row, so 2 rows need 24 bytes, and 23 is one
             // short.
             f.wBitsPixel = 24;
             f.dwOffset = 54;
             f.dwPaletteBytes = 0;
             f.dwPixelBytes = 23;
         }),
         VL_BAD_DATA},
    };
    uint8_t byGuard = 0;
    // Every field holds a distinct non-zero value and bmBits points at a local byte, so any write
    // on failure shows.
    const tagBITMAP kUntouched = {1, 2, 3, 4, 5, 6, &byGuard};
    auto expectUntouched = [&kUntouched](const tagBITMAP& bmp) {
        EXPECT_TRUE(kUntouched.bmType == bmp.bmType && kUntouched.bmWidth == bmp.bmWidth &&
                    kUntouched.bmHeight == bmp.bmHeight && kUntouched.bmWidthBytes == bmp.bmWidthBytes &&
                    kUntouched.bmPlanes == bmp.bmPlanes && kUntouched.bmBitsPixel == bmp.bmBitsPixel &&
                    kUntouched.bmBits == bmp.bmBits)
            << "bitmap changed on failure";
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const std::string strPath = "/tmp/" + Name("bad");
        WriteFileBytes(strPath, BuildBmp(c.f, vecPalette, vecPixels));
        tagBITMAP bmp = kUntouched;
        EXPECT_EQ(c.dwWant, ReadBmpFile(strPath.c_str(), &bmp));
        expectUntouched(bmp);
    }

    // A file shorter than its two headers.
    const std::string strShort = "/tmp/" + Name("short");
    std::vector<uint8_t> vecShort = BuildBmp(tagBMP_FIELDS(), vecPalette, vecPixels);
    // 30 bytes stop after the bits-per-pixel field, short of the 54 header bytes.
    vecShort.resize(30);
    WriteFileBytes(strShort, vecShort);
    tagBITMAP bmp = kUntouched;
    EXPECT_EQ(VL_BAD_DATA, ReadBmpFile(strShort.c_str(), &bmp));
    expectUntouched(bmp);

    // Arguments and files that cannot be opened.
    EXPECT_EQ(87u, ReadBmpFile("", &bmp));
    EXPECT_EQ(87u, ReadBmpFile(nullptr, &bmp));
    EXPECT_EQ(87u, ReadBmpFile(strShort.c_str(), nullptr));
    // A path under a missing directory gives 110, as the link below does, apart from the 87 of bad
    // arguments.
    EXPECT_EQ(110u, ReadBmpFile("/tmp/vl-no-such-dir/none.bmp", &bmp));
    const std::string strLink = "/tmp/" + Name("readlink");
    ASSERT_EQ(0, symlink(strShort.c_str(), strLink.c_str()));
    // The link points at the short file, which on its own gives VL_BAD_DATA, so 110 shows the link
    // is refused before anything is read.
    EXPECT_EQ(110u, ReadBmpFile(strLink.c_str(), &bmp));
    expectUntouched(bmp);
}
