// The code-to-message table and its lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Util0.h"

// A row added to the table must keep the codes unique (the lookup takes the
// first match) and its text within the callers' 65-character buffers.
TEST(MsgTableCardTest, CodesAreUniqueAndTextsFitTheBuffer) {
    std::set<uint64_t> setCodes;
    int nRow = 0;
    for (; nRow < MSG_TABLE_CARD_ROWS && MSG_TABLE_CARD[nRow].dwCode != 0xFFFFFFFFu; ++nRow) {
        SCOPED_TRACE(nRow);
        EXPECT_TRUE(setCodes.insert(MSG_TABLE_CARD[nRow].dwCode).second) << "duplicate code";
        ASSERT_NE(nullptr, MSG_TABLE_CARD[nRow].lpMsg);
        EXPECT_LT(std::strlen(MSG_TABLE_CARD[nRow].lpMsg), 65u);
    }
    ASSERT_LT(nRow, MSG_TABLE_CARD_ROWS) << "no end row";
    EXPECT_STREQ("", MSG_TABLE_CARD[nRow].lpMsg);
}

TEST(GetErrorStringTest, CodesAndTheirTexts) {
    struct tagCASE {
        uint64_t dwCode;
        const char* lpWant;
    };
    const tagCASE kCases[] = {
        // link results
        {0x00000016, "WriteFile time out."},
        {0x00000026, "ReadFile time out."},
        {0x00000042, "Read/Write pipe has been closed!"},
        {0x00000061, "Kernel error."},
        // job results
        {0x1100000D, "The flipper module is not attached."},
        {0x1100000E, "0.3mm thickness of the card does not support back-side printing."},
        // alerts: the same text may stand for several codes
        {0x00080203, "Ribbon type mismatch!"},
        {0x00080260, "Ribbon type mismatch!"},
        {0x00080103, "Out of ribbon!"},
        {0x00031502, "Check sum error in slave printer - Wrong firmware."},
        {0x00008010, "Card thickness selector is not placed in the right position."},
        // status codes
        {0x00000505, "0505 Card jam."},
        {0x00001101, "1101 RBN Supply Calibration Failed."},
        // progress and link-waiting texts, blanks kept
        {0x00000005, " "},
        {0xF0000011, " Test AAAAA... "},
        {0xF0000025, "waiting to relink Usb....\\ "},
        // success, the sentinel and unknown codes give the empty text
        {0x00000000, ""},
        {0xFFFFFFFF, ""},
        {0x12345678, ""},
        {0x100000016ull, ""},  // only the full 64-bit code matches
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dwCode);
        char szBuffer[256];
        std::memset(szBuffer, '#', sizeof(szBuffer));
        GetErrorString(c.dwCode, szBuffer);
        EXPECT_STREQ(c.lpWant, szBuffer);
    }
}

TEST(GetErrorStringTest, LongestTextFitsSixtyFiveCharacters) {
    char szBuffer[66];
    std::memset(szBuffer, '#', sizeof(szBuffer));
    GetErrorString(0x1100000E, szBuffer);
    EXPECT_EQ('\0', szBuffer[64]);
    EXPECT_EQ('#', szBuffer[65]);  // nothing beyond the terminating zero
}
