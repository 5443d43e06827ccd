// Rotation: angle normalisation and codes, every angle against a plain
// per-pixel mapping for 1-, 3- and 4-byte pixels, the in-place half turn, and
// refusals that leave the destination untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CVectorLevelScope.h"
#include "ReferenceColour.h"
#include "VLRot.h"

namespace {

// Destination expected for a source turned by a whole angle (0, 90, 180,
// 270, 360): pixel (x, y) moves as the rotation rules say; padding bytes keep
// the destination's fill.
std::vector<uint8_t> ReferenceTurn(const std::vector<uint8_t>& vecSrc, uint64_t dwSrcStride, uint64_t W, uint64_t H,
                                   uint64_t dwBpp, std::vector<uint8_t> vecDst, uint64_t dwDstStride, int nAngle) {
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x) {
            uint64_t dx = x, dy = y;
            if (nAngle == 90) {
                dx = H - 1 - y;
                dy = x;
            }
            if (nAngle == 180) {
                dx = W - 1 - x;
                dy = H - 1 - y;
            }
            if (nAngle == 270) {
                dx = y;
                dy = W - 1 - x;
            }
            for (uint64_t b = 0; b < dwBpp; ++b)
                vecDst[dy * dwDstStride + dx * dwBpp + b] = vecSrc[y * dwSrcStride + x * dwBpp + b];
        }
    return vecDst;
}

TEST(CVLRotTest, AngleNormalisationAndCodes) {
    struct tagANGLE_CASE {
        float fAngle;
        uint64_t dwWant;
        int nTurn;
    };  // nTurn: effective whole angle
    const tagANGLE_CASE kCases[] = {
        {0.0f, VLROT_OK, 0},
        {90.0f, VLROT_OK, 90},
        {180.0f, VLROT_OK, 180},
        {270.0f, VLROT_OK, 270},
        {360.0f, VLROT_OK, 0},
        {-180.0f, VLROT_OK, 180},
        {540.0f, VLROT_OK, 180},
        {-90.0f, VLROT_OK, 270},
        {90.7f, VLROT_OK, 90},
        {720.0f, VLROT_OK, 0},
        {-360.0f, VLROT_OK, 0},
        {450.5f, VLROT_OK, 90},
        {45.0f, VLROT_BAD_ANGLE, -1},
        {-0.5f, VLROT_BAD_ANGLE, -1},
        {359.9f, VLROT_BAD_ANGLE, -1},
        {1.0e30f, VLROT_BAD_ANGLE, -1},  // 1e30 mod 360 is not a quarter turn
        {std::numeric_limits<float>::infinity(), VLROT_BAD_ANGLE, -1},
        {-std::numeric_limits<float>::infinity(), VLROT_BAD_ANGLE, -1},
        {std::numeric_limits<float>::quiet_NaN(), VLROT_BAD_ANGLE, -1},
    };
    // A square image so every angle has the same destination size.
    const uint64_t S = 3;
    const std::vector<uint8_t> vecSrc = VlRef::RandomBytes(S * S * 3, 5);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.fAngle);
        std::vector<uint8_t> vecDst(S * S * 3, 0xCD);
        EXPECT_EQ(RotateImage(vecSrc.data(), vecDst.data(), S * 3, S, S, S * 3, S, S, c.fAngle), c.dwWant);
        const std::vector<uint8_t> vecWant =
            c.nTurn < 0 ? std::vector<uint8_t>(S * S * 3, 0xCD)
                        : ReferenceTurn(vecSrc, S * 3, S, S, 3, std::vector<uint8_t>(S * S * 3, 0xCD), S * 3, c.nTurn);
        EXPECT_EQ(vecDst, vecWant);
    }
}

// Every build (the AVX-512 one turns 3-byte rows by half a turn 21 pixels at
// a time): widths below, at and past whole steps.
TEST(CVLRotTest, EveryAngleAndPixelSizeMatchesReference) {
    const uint64_t kBpps[] = {1, 3, 4};
    const uint64_t kSizes[][2] = {{1, 1}, {5, 4}, {7, 3}, {2, 9}, {16, 16}, {21, 3}, {44, 5}};
    for (const EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
        const CVectorLevelScope Level(eLevel);
        for (const uint64_t dwBpp : kBpps)
            for (const auto& s : kSizes)
                for (const int nAngle : {0, 90, 180, 270, 360})
                    for (const uint64_t dwPad : {0, 2}) {
                        const uint64_t W = s[0], H = s[1];
                        SCOPED_TRACE(testing::Message() << VlVectorLevelName(eLevel) << " " << dwBpp << " bpp " << W
                                                        << "x" << H << " angle " << nAngle << " pad " << dwPad);
                        const bool bQuarter = nAngle == 90 || nAngle == 270;
                        const uint64_t DW = bQuarter ? H : W, DH = bQuarter ? W : H;
                        // Padding smaller than one pixel keeps stride / width equal to the pixel size.
                        const uint64_t dwSrcStride = W * dwBpp + (dwPad < dwBpp && W > 2 ? dwPad : 0);
                        const uint64_t dwDstStride = DW * dwBpp + (dwPad < dwBpp && DW > 2 ? dwPad : 0);
                        const std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwSrcStride * H, 77 + W + H);
                        std::vector<uint8_t> vecDst(dwDstStride * DH, 0xEE);
                        const std::vector<uint8_t> vecWant =
                            ReferenceTurn(vecSrc, dwSrcStride, W, H, dwBpp, vecDst, dwDstStride, nAngle % 360);
                        ASSERT_EQ(RotateImage(vecSrc.data(), vecDst.data(), dwSrcStride, W, H, dwDstStride, DW, DH,
                                              static_cast<float>(nAngle)),
                                  VLROT_OK);
                        ASSERT_EQ(vecDst, vecWant);
                    }
    }
}

TEST(CVLRotTest, HalfTurnInPlace) {
    // The worked 5 x 4 case, then odd and even heights, padded rows and widths
    // around the AVX-512 build's 21 pixels, on every build.
    const uint64_t kSizes[][3] = {{5, 4, 0},  {5, 3, 0},  {1, 1, 0},  {4, 1, 0},    {1, 5, 0},
                                  {20, 3, 0}, {21, 4, 2}, {22, 5, 0}, {672, 11, 0}, {6, 5, 1}};
    for (const EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
        const CVectorLevelScope Level(eLevel);
        for (const auto& s : kSizes) {
            const uint64_t W = s[0], H = s[1], dwStride = W * 3 + s[2];
            SCOPED_TRACE(testing::Message()
                         << VlVectorLevelName(eLevel) << " " << W << "x" << H << " stride " << dwStride);
            std::vector<uint8_t> vecImage = VlRef::RandomBytes(dwStride * H, 300 + W * H);
            const std::vector<uint8_t> vecWant = ReferenceTurn(vecImage, dwStride, W, H, 3, vecImage, dwStride, 180);
            ASSERT_EQ(RotateImage(vecImage.data(), vecImage.data(), dwStride, W, H, dwStride, W, H, 180.0f), VLROT_OK);
            ASSERT_EQ(vecImage, vecWant);
        }
    }
    // 5 x 4: (0,0) <-> (4,3).
    std::vector<uint8_t> vecImage(5 * 4 * 3, 0);
    vecImage[0] = 1;
    vecImage[(3 * 5 + 4) * 3] = 2;
    ASSERT_EQ(RotateImage(vecImage.data(), vecImage.data(), 15, 5, 4, 15, 5, 4, 180.0f), VLROT_OK);
    EXPECT_EQ(vecImage[(3 * 5 + 4) * 3], 1);
    EXPECT_EQ(vecImage[0], 2);
}

TEST(CVLRotTest, SameBufferAtZeroAndFullTurnStaysUnchanged) {
    for (const float fAngle : {0.0f, 360.0f, -720.0f}) {
        std::vector<uint8_t> vecImage = VlRef::RandomBytes(4 * 3 * 2, 9);
        const std::vector<uint8_t> vecBefore = vecImage;
        EXPECT_EQ(RotateImage(vecImage.data(), vecImage.data(), 12, 4, 2, 12, 4, 2, fAngle), VLROT_OK);
        EXPECT_EQ(vecImage, vecBefore);
    }
}

// At 0 degrees into a narrower stride only the pixels of each row are copied,
// so the destination never receives more than its own rows.
TEST(CVLRotTest, ZeroTurnIntoSmallerStrideCopiesPixelsOnly) {
    const uint64_t W = 3, H = 4, dwSrcStride = 11, dwDstStride = 9;  // both 3 bytes per pixel
    const std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwSrcStride * H, 21);
    std::vector<uint8_t> vecDst(dwDstStride * H + 4, 0x11);  // 4 guard bytes at the end
    ASSERT_EQ(RotateImage(vecSrc.data(), vecDst.data(), dwSrcStride, W, H, dwDstStride, W, H, 0.0f), VLROT_OK);
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t i = 0; i < dwDstStride; ++i)
            ASSERT_EQ(vecDst[y * dwDstStride + i], vecSrc[y * dwSrcStride + i]);
    EXPECT_EQ(std::vector<uint8_t>(vecDst.end() - 4, vecDst.end()), std::vector<uint8_t>(4, 0x11));
}

TEST(CVLRotTest, RefusalsLeaveDestinationUntouched) {
    struct tagREFUSE_CASE {
        const char* lpName;
        uint64_t dwSrcStride, dwSrcW, dwSrcH, dwDstStride, dwDstW, dwDstH;
        float fAngle;
        uint64_t dwWant;
    };
    const tagREFUSE_CASE kCases[] = {
        {"4-byte source, 3-byte destination", 16, 4, 2, 12, 4, 2, 0.0f, VLROT_BAD_SIZE},
        {"2 bytes per pixel", 8, 4, 2, 8, 4, 2, 180.0f, VLROT_BAD_SIZE},
        {"5 bytes per pixel", 20, 4, 2, 20, 4, 2, 180.0f, VLROT_BAD_SIZE},
        {"destination not swapped for 90", 12, 4, 2, 12, 4, 2, 90.0f, VLROT_BAD_SIZE},
        {"destination swapped for 180", 12, 4, 2, 6, 2, 4, 180.0f, VLROT_BAD_SIZE},
        {"destination too short", 12, 4, 2, 12, 4, 1, 0.0f, VLROT_BAD_SIZE},
        {"zero width", 0, 0, 2, 0, 0, 2, 0.0f, VLROT_BAD_SIZE},
        {"zero height", 12, 4, 0, 12, 4, 0, 180.0f, VLROT_BAD_SIZE},
        {"angle 45", 12, 4, 2, 12, 4, 2, 45.0f, VLROT_BAD_ANGLE},
    };
    const std::vector<uint8_t> vecSrc = VlRef::RandomBytes(64, 1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecDst(64, 0x42);
        EXPECT_EQ(RotateImage(vecSrc.data(), vecDst.data(), c.dwSrcStride, c.dwSrcW, c.dwSrcH, c.dwDstStride, c.dwDstW,
                              c.dwDstH, c.fAngle),
                  c.dwWant);
        EXPECT_EQ(vecDst, std::vector<uint8_t>(64, 0x42));
    }
    std::vector<uint8_t> vecDst(64, 0x42);
    EXPECT_EQ(RotateImage(nullptr, vecDst.data(), 12, 4, 2, 12, 4, 2, 0.0f), VLROT_BAD_SIZE);
    EXPECT_EQ(RotateImage(vecSrc.data(), nullptr, 12, 4, 2, 12, 4, 2, 0.0f), VLROT_BAD_SIZE);
}

// A quarter turn cannot be done within one buffer, and overlapping images
// that are not the same image are refused.
TEST(CVLRotTest, OverlappingBuffersRefusedUnlessSameImageHalfTurn) {
    std::vector<uint8_t> vecImage = VlRef::RandomBytes(4 * 4 * 3 + 6, 3);
    const std::vector<uint8_t> vecBefore = vecImage;
    EXPECT_EQ(RotateImage(vecImage.data(), vecImage.data(), 12, 4, 4, 12, 4, 4, 90.0f), VLROT_BAD_SIZE);
    EXPECT_EQ(RotateImage(vecImage.data(), vecImage.data() + 6, 12, 4, 4, 12, 4, 4, 180.0f), VLROT_BAD_SIZE);
    EXPECT_EQ(RotateImage(vecImage.data(), vecImage.data(), 12, 4, 3, 13, 4, 3, 180.0f), VLROT_BAD_SIZE);
    EXPECT_EQ(vecImage, vecBefore);
}

}  // namespace
