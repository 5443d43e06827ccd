// Job settings from a PPD that defines one option in two groups, as the
// settings fuzzer found it (tests/fuzz/regressions/settings): the filter
// once walked its options for ever. The walk ends, and a cancel stops it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CScratchDir.h"
#include "JobSettings.h"
#include "VlTestFiles.h"

TEST(GetUISettingsRepeatedOptionTest, OptionInTwoGroupsEndsAndCancelStops) {
    const CScratchDir Dir("vl-settings-");
    const std::string strText =
        ReadFileText(std::string(VL_TEST_DATA_DIR) + "/../fuzz/regressions/settings/option-in-two-groups");
    const size_t nLineFeed = strText.find('\n');
    ASSERT_NE(std::string::npos, nLineFeed);
    const std::string strPpd = Dir.Path() + "/two-groups.ppd";
    ASSERT_TRUE(WriteFileBytes(strPpd, std::vector<uint8_t>(strText.begin() + nLineFeed + 1, strText.end())));
    const char* lpOld = std::getenv("PPD");
    const std::string strOld = lpOld != nullptr ? lpOld : "";
    setenv("PPD", strPpd.c_str(), 1);

    tagVORLA_JOB_PROPERTY_CUPS Prop;
    memset(&Prop, 0, sizeof(Prop));
    EXPECT_TRUE(GetUISettings(strText.substr(0, nLineFeed).c_str(), &Prop));
    EXPECT_EQ(VL_PPD_READ, Prop.byPpdState);
    EXPECT_EQ(1, Prop.byRibbonType);  // the option string's RibbonType=K
    EXPECT_EQ(0, Prop.byCardType);    // the first group's default

    // A cancel that came before stops the reading: false.
    volatile sig_atomic_t bCancel = 1;
    memset(&Prop, 0, sizeof(Prop));
    EXPECT_FALSE(GetUISettings("RibbonType=K", &Prop, &bCancel));

    if (lpOld != nullptr)
        setenv("PPD", strOld.c_str(), 1);
    else
        unsetenv("PPD");
}
