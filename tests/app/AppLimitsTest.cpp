// The printer application's bounds on what it is sent: the picture sizes
// read from PNG and JPEG headers and their limit, the bytes of a widened
// grey line in 64 bits, and how a filter's end is told.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CardPrinter.h"
#include "FilterRun.h"
#include "PictureFilter.h"

namespace {

// One header case: which reader gets the bytes, whether it must succeed, and the width and height
// it must give; a failing case keeps 0 for both, and they are not checked.
struct tagHEADER_CASE {
    const char* lpName;
    bool bPng;
    std::vector<uint8_t> vecBytes;
    bool bOk;
    uint32_t nWidth, nHeight;
};

// The eight PNG signature bytes, then the chunk length 13 and the type IHDR, so that what Png
// appends lands where IHDR keeps the width and then the height.
const std::vector<uint8_t> kPngStart = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// Appends vecSize to the PNG start; eight bytes make width and height high byte first (0, 0, 0x4E,
// 0x20 twice gives 20000 x 20000), while four bytes, as in "png-cut", leave the height out.
std::vector<uint8_t> Png(std::vector<uint8_t> vecSize) {
    std::vector<uint8_t> vec = kPngStart;
    vec.insert(vec.end(), vecSize.begin(), vecSize.end());
    return vec;
}

}  // namespace

TEST(AppLimitsTest, PictureHeadersGiveTheirSize) {
    // In "jpeg" the SOF2 segment holds precision 8, height 0x03E8 = 1000 and width 0x0280 = 640;
    // "jpeg-dht" must step over the 2-byte DHT segment to the SOF0 with height 5 and width 7,
    // while a scan marker met first, a cut header, a byte that is no marker and a zero side all
    // fail.
    const tagHEADER_CASE aCases[] = {
        {"png", true, Png({0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20}), true, 20000, 20000},
        {"png-cut", true, Png({0, 0, 0x4E, 0x20}), false, 0, 0},
        {"png-zero", true, Png({0, 0, 0, 0, 0, 0, 0, 1}), false, 0, 0},
        {"png-not",
         true,
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         false,
         0,
         0},
        // An APP0 segment before the frame header, then SOF2 (progressive).
        {"jpeg",
         false,
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC2, 0, 11, 8, 0x03, 0xE8, 0x02, 0x80},
         true,
         640,
         1000},
        // DHT (0xC4) is not a frame header.
        {"jpeg-dht", false, {0xFF, 0xD8, 0xFF, 0xC4, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 5, 0, 7}, true, 7, 5},
        {"jpeg-scan-first", false, {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 5, 0, 7}, false, 0, 0},
        {"jpeg-cut", false, {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0}, false, 0, 0},
        {"jpeg-garbage", false, {0xFF, 0xD8, 0x12, 0x34, 0, 2}, false, 0, 0},
        {"jpeg-zero", false, {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 7}, false, 0, 0},
    };
    for (const tagHEADER_CASE& Case : aCases) {
        tagPICTURE_SIZE Size;
        std::string strError;
        const bool bOk =
            Case.bPng ? CPictureFilter::ReadPngSize(Case.vecBytes.data(), Case.vecBytes.size(), &Size, &strError)
                      : CPictureFilter::ReadJpegSize(Case.vecBytes.data(), Case.vecBytes.size(), &Size, &strError);
        // The error text is shown with the case name, so a failing case tells which header it was.
        EXPECT_EQ(Case.bOk, bOk) << Case.lpName << ": " << strError;
        // Success and an empty error go together: every refusal has to say why.
        EXPECT_EQ(bOk, strError.empty()) << Case.lpName;
        if (bOk) {
            EXPECT_EQ(Case.nWidth, Size.nWidth) << Case.lpName;
            EXPECT_EQ(Case.nHeight, Size.nHeight) << Case.lpName;
        }
    }
}

TEST(AppLimitsTest, PicturesAboveTheLimitAreRefused) {
    // kMaxSide is the longest side accepted; the expected message below names 8192 for both sides.
    const uint32_t n = CPictureFilter::kMaxSide;
    EXPECT_EQ("", CPictureFilter::SizeError({n, n}));
    EXPECT_EQ("", CPictureFilter::SizeError({4044, 2551}));  // a card at 1200 dpi
    EXPECT_EQ("The picture is 20000 x 20000 pixels; at most 8192 x 8192 are printed.",
              CPictureFilter::SizeError({20000, 20000}));
    // One pixel over on either side alone is refused.
    EXPECT_NE("", CPictureFilter::SizeError({n + 1, 1}));
    EXPECT_NE("", CPictureFilter::SizeError({1, n + 1}));
    // The largest header value in 64 bits: 4294967295^2 * 3 does not wrap.
    EXPECT_EQ(3ull * 0xFFFFFFFFull * 0xFFFFFFFFull, CPictureFilter::RgbBytes({0xFFFFFFFFu, 0xFFFFFFFFu}));
}

// VlRgbLineBytes gives three bytes per pixel in 32 bits: 638 * 3 = 1914, and 1431655765 * 3 =
// 4294967295 is the largest that fits, while 1431655766 * 3 = 4294967298 would wrap to 2.
TEST(AppLimitsTest, RgbLineBytesStayInThirtyTwoBits) {
    uint32_t nBytes = 0;
    EXPECT_TRUE(VlRgbLineBytes(638, &nBytes));
    EXPECT_EQ(1914u, nBytes);
    EXPECT_TRUE(VlRgbLineBytes(1431655765u, &nBytes));  // 4294967295 bytes
    EXPECT_EQ(4294967295u, nBytes);
    // Set to 7 so the refusals below can be seen to leave the output as it was.
    nBytes = 7;
    EXPECT_FALSE(VlRgbLineBytes(1431655766u, &nBytes));  // would wrap to 2
    EXPECT_FALSE(VlRgbLineBytes(0xFFFFFFFFu, &nBytes));
    // A width of 0 is refused as well.
    EXPECT_FALSE(VlRgbLineBytes(0, &nBytes));
    EXPECT_EQ(7u, nBytes);
}

// With a signal of 0 only the exit status is told, even 137; with a signal, its number and name
// are told instead of the status.
TEST(AppLimitsTest, FilterEndsAreNamed) {
    EXPECT_EQ("exit status 3", CFilterRun::EndText(3, 0));
    EXPECT_EQ("exit status 137", CFilterRun::EndText(137, 0));
    EXPECT_EQ("killed by signal 9 (Killed)", CFilterRun::EndText(137, SIGKILL));
    EXPECT_EQ("killed by signal 11 (Segmentation fault)", CFilterRun::EndText(139, SIGSEGV));
}
