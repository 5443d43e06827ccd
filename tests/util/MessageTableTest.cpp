// The code-to-message table and its lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Util0.h"

TEST(MsgTableCardTest, ShapeOfTheTable) {
    // Row 0 is code 0 with the empty text; 168 rows precede the sentinel.
    EXPECT_EQ(0u, MSG_TABLE_CARD[0].dwCode);
    EXPECT_STREQ("", MSG_TABLE_CARD[0].lpMsg);
    int nRows = 0;
    while (nRows < MSG_TABLE_CARD_ROWS && MSG_TABLE_CARD[nRows].dwCode != 0xFFFFFFFFu) ++nRows;
    EXPECT_EQ(168, nRows);
    ASSERT_LT(nRows, MSG_TABLE_CARD_ROWS);
    EXPECT_STREQ("", MSG_TABLE_CARD[nRows].lpMsg);

    // Codes are unique and every text fits a 65-character buffer; the longest has 64.
    std::set<uint64_t> setCodes;
    size_t dwLongest = 0;
    for (int nRow = 0; nRow < nRows; ++nRow) {
        SCOPED_TRACE(nRow);
        EXPECT_TRUE(setCodes.insert(MSG_TABLE_CARD[nRow].dwCode).second) << "duplicate code";
        ASSERT_NE(nullptr, MSG_TABLE_CARD[nRow].lpMsg);
        dwLongest = std::max(dwLongest, std::strlen(MSG_TABLE_CARD[nRow].lpMsg));
    }
    EXPECT_EQ(64u, dwLongest);
}

TEST(MsgTableCardTest, RowsStandInTheirOrder) {
    struct tagCASE {
        int nRow;
        uint64_t dwCode;
    };
    const tagCASE kCases[] = {
        // first and last row of each group: 24 link, 13 job, 71 alert,
        // 35 status, 2 firmware, 11 progress and 12 environment rows
        {1, 0x00000013},   {23, 0x00000080},  {24, 0x11000002},  {36, 0x1100000E},
        {37, 0x000100FE},  {107, 0x00080104}, {108, 0x00000100}, {142, 0x00001400},
        {143, 0x00007601}, {144, 0x00007602}, {145, 0x00000001}, {155, 0x000000A5},
        {156, 0xF0000001}, {167, 0xF0000025},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nRow);
        EXPECT_EQ(c.dwCode, MSG_TABLE_CARD[c.nRow].dwCode);
    }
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

TEST(GetErrorStringTest, NullBufferIsIgnored) {
    GetErrorString(0x00000016, nullptr);  // must not crash
    char szBuffer[65] = "x";
    GetErrorString(0x00000016, szBuffer);
    EXPECT_STREQ("WriteFile time out.", szBuffer);
}
