// Parsing hex digit pairs into bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util0.h"

namespace {

// One case: the text handed in, the bytes expected back, and the caller's text afterwards, since
// lower-case digits are raised in place.
struct tagHEX_CASE {
    const char* lpName;
    const char* lpText;
    std::vector<uint8_t> vecWant;
    const char* lpTextAfter;  // the caller's text after the call
};

// A lone digit before a blank or the end makes one byte, so "123" gives 0x12 then 0x03; the first
// bad digit ends the parse with the bytes made so far.
const tagHEX_CASE kHexCases[] = {
    // whole pairs
    {"pairs", "0201", {0x02, 0x01}, "0201"},
    {"all digits", "0123456789ABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789ABCDEF"},
    {"lower case is raised in place", "ff0a", {0xFF, 0x0A}, "FF0A"},
    // single digits before a blank or the end
    {"one letter", "a", {0x0A}, "A"},
    {"blank separated", "1 2 3", {0x01, 0x02, 0x03}, "1 2 3"},
    {"odd length", "123", {0x12, 0x03}, "123"},
    {"leading and inner blanks", "  0A   1b ", {0x0A, 0x1B}, "  0A   1B "},
    // a bad pair stops the parse
    {"bad second digit", "12G4", {0x12}, "12G4"},
    {"bad pair first", "1G", {}, "1G"},
    {"bad first digit", "G1", {}, "G1"},
    {"letter beyond f", "0g12", {}, "0g12"},
    {"punctuation", "01-02", {0x01}, "01-02"},
    // nothing to convert
    {"empty", "", {}, ""},
    {"blanks only", "    ", {}, "    "},
};

class HexToValueTest : public ::testing::TestWithParam<tagHEX_CASE> {};

}  // namespace

TEST_P(HexToValueTest, Converts) {
    const tagHEX_CASE& c = GetParam();
    std::string strText = c.lpText;
    // One guard byte past the room the caller must give.
    const size_t dwRoom = (strText.size() + 1) / 2;
    // For "123" the room is (3 + 1) / 2 = 2 bytes, so three bytes of 0xEE are made and the last is
    // the guard that any overrun would change.
    std::vector<uint8_t> vecOut(dwRoom + 1, 0xEE);
    // &strText[0] hands over the writable characters because the call may raise them in place.
    const long nCount = HexToValue(&strText[0], vecOut.data());
    ASSERT_EQ(static_cast<long>(c.vecWant.size()), nCount);
    EXPECT_EQ(c.vecWant, std::vector<uint8_t>(vecOut.begin(), vecOut.begin() + nCount));
    // Every byte from the count onwards, guard included, must still hold 0xEE.
    for (size_t i = nCount; i < vecOut.size(); ++i)
        EXPECT_EQ(0xEE, vecOut[i]) << "written past the bytes at " << i;
    EXPECT_EQ(std::string(c.lpTextAfter), strText);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexToValueTest, ::testing::ValuesIn(kHexCases),
                         [](const ::testing::TestParamInfo<tagHEX_CASE>& info) {
                             std::string strName = info.param.lpName;
                             // Test names allow only letters, digits and underscores, so "odd
                             // length" becomes "odd_length".
                             for (char& c : strName)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return strName;
                         });

TEST(HexToValueNullTest, NullArgumentsGiveZero) {
    char szText[] = "01";
    uint8_t byOut[2] = {0, 0};
    // Either null argument gives a count of zero.
    EXPECT_EQ(0, HexToValue(nullptr, byOut));
    EXPECT_EQ(0, HexToValue(szText, nullptr));
}
