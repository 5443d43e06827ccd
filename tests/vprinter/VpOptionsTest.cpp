// Options of the virtual printer: the command-line names and the device URI
// set the same state; bad values and malformed URIs are refused.
#include <gtest/gtest.h>

#include <string>

#include "VpOptions.h"

namespace {

// A compact picture of the options for comparisons.
std::string Describe(const tagVP_OPTIONS& o) {
    // Builds one string from the scalar fields and the lists, so two option sets compare equal
    // when their strings match; bFlipper prints as 0 or 1. A field that is left out here cannot
    // make a comparison fail.
    std::string str = "ribbon=" + std::to_string(o.byRibbonCode) + " count=" + std::to_string(o.dwRibbonCount) +
                      " flipper=" + std::to_string(o.bFlipper) + " busy=" + std::to_string(o.dwBusyPolls) +
                      " slow=" + std::to_string(o.dwSlowMs) + " job=" + std::to_string(o.wFirstJobId) +
                      " serial=" + o.strSerial + " fw=" + o.strFirmware + " region=" + std::to_string(o.byRegion);
    // Entries come out in the map's key order, whatever order they were set in. Only chH and
    // wPrintLen of the second block are written, so a difference in its other fields does not
    // show.
    for (const auto& Cal : o.mapCalibration)
        str += " cal" + std::to_string(Cal.first) + "=" + std::to_string(Cal.second.First.chH) + "," +
               std::to_string(Cal.second.First.chV) + "," + std::to_string(Cal.second.First.wPrintLen) + "," +
               std::to_string(Cal.second.First.bySensorStep) + "/" + std::to_string(Cal.second.Second.chH) + "," +
               std::to_string(Cal.second.Second.wPrintLen);
    // The digits are appended only for the "hex:" form, so a 24-bit code and a digit string with
    // the same dwCode still describe differently.
    if (o.AlertBefore.bSet)
        str += " alert=" + std::to_string(o.AlertBefore.dwCode) + (o.AlertBefore.bDigits ? o.AlertBefore.szDigits : "");
    if (o.AlertAfter.bSet)
        str += " late=" + std::to_string(o.AlertAfter.dwCode) + "@" + std::to_string(o.dwAlertAfterCards);
    // Faults are listed in stored order, so the command line and the URI must keep the faults in
    // the same sequence.
    for (const auto& f : o.vecFaults)
        str += " fault" + std::to_string(f.byKind) + "=" + std::to_string(f.wCode) + "@" + std::to_string(f.dwNth);
    for (uint16_t w : o.vecSuspended)
        str += " susp=" + std::to_string(w);
    return str;
}

}  // namespace

// Each setting is parsed alone into FromLine and also appended to one query string. The whole URI
// is then parsed at once, so both paths must end in the same state.
TEST(VpOptionsTest, CommandLineAndDeviceUriAgree) {
    const std::pair<const char*, const char*> kSettings[] = {
        {"ribbon", "0x21"},
        {"count", "250"},
        {"cal", "2:-10,10,1000,5"},
        {"cal2", "2:3,4,500,6"},
        {"flipper", "0"},
        {"busy", "3"},
        {"alert", "hex:0301"},
        {"alert-after-card", "0x00080103@2"},
        {"noreply", "0x0400@3"},
        {"garbage", "0x040C"},
        {"short", "0x8001"},
        {"close", "0x8309@2"},
        {"slow", "20"},
        {"job-id", "7"},
        {"serial", "SN 42"},
        {"firmware", "3.1"},
        {"region", "0x22"},
        {"suspended", "9"},
    };
    tagVP_OPTIONS FromLine;
    // The "%20" in the path must come back as a space in strDir. The loop leaves a trailing "&"
    // after the last pair, and the parse must still accept it.
    std::string strUri = "vlcard:/var/spool/vl%20card?";
    for (const auto& s : kSettings) {
        std::string strError;
        EXPECT_TRUE(VpParseOption(s.first, s.second, &FromLine, &strError)) << s.first << ": " << strError;
        strUri += std::string(s.first) + "=" + s.second + "&";
    }
    // URI escapes: the space in "SN 42" travels as %20.
    strUri.replace(strUri.find("SN 42"), 5, "SN%2042");
    tagVP_OPTIONS FromUri;
    std::string strDir, strError;
    ASSERT_TRUE(VpParseDeviceUri(strUri, &strDir, &FromUri, &strError)) << strError;
    EXPECT_EQ("/var/spool/vl card", strDir);
    EXPECT_EQ(Describe(FromLine), Describe(FromUri));
    EXPECT_EQ(0x21, FromUri.byRibbonCode);
    EXPECT_EQ(-10, FromUri.mapCalibration[2].First.chH);
    EXPECT_EQ(500, FromUri.mapCalibration[2].Second.wPrintLen);
    EXPECT_TRUE(FromUri.AlertBefore.bDigits);
    EXPECT_STREQ("0301", FromUri.AlertBefore.szDigits);
    EXPECT_EQ(2u, FromUri.dwAlertAfterCards);
    // The four faults are noreply, garbage, short and close, in the order given. noreply's "@3"
    // becomes dwNth 3, and close is the last one, with code 0x8309.
    ASSERT_EQ(4u, FromUri.vecFaults.size());
    EXPECT_EQ(3u, FromUri.vecFaults[0].dwNth);
    EXPECT_EQ(0x8309, FromUri.vecFaults[3].wCode);
}

// Covers out-of-range numbers, trailing junk, too few calibration fields, a calibration offset or
// input id too large, and a hex alert that is too short or not hex. It also covers a missing or
// zero "@N", a code over 16 bits, a 15-character serial, job id 0, an unknown name and an empty
// value.
TEST(VpOptionsTest, RefusesBadValues) {
    const std::pair<const char*, const char*> kBad[] = {
        {"ribbon", "256"},
        {"ribbon", "x"},
        {"count", "-1"},
        {"count", "12abc"},
        {"cal", "2:1,2,3"},
        {"cal", "2:200,0,10,0"},
        {"cal", "300:0,0,10,0"},
        {"flipper", "2"},
        {"alert", "hex:03"},
        {"alert", "hex:03G1"},
        {"alert", "0x1000000"},
        {"alert-after-card", "0x00080103"},
        {"alert-after-card", "0x00080103@0"},
        {"noreply", "0x10000"},
        {"close", "0x0400@"},
        {"serial", "123456789012345"},
        {"job-id", "0"},
        {"bogus", "1"},
        {"busy", ""},
    };
    for (const auto& b : kBad) {
        SCOPED_TRACE(std::string(b.first) + "=" + b.second);
        tagVP_OPTIONS Options;
        std::string strError;
        EXPECT_FALSE(VpParseOption(b.first, b.second, &Options, &strError));
        // Each refusal must name the option it came from, for example "ribbon" for "ribbon=256".
        EXPECT_NE(std::string::npos, strError.find(b.first));
    }
}

// Only an absolute path with no host is taken, with or without "//" and with or without an empty
// query. A key without "=", a cut-off escape, an escaped NUL and an unknown key are all refused.
TEST(VpOptionsTest, DeviceUriForms) {
    struct tagURI_CASE {
        const char* lpUri;
        bool bOk;
        const char* lpDir;
    };
    const tagURI_CASE kCases[] = {
        {"vlcard:/tmp/out", true, "/tmp/out"},
        {"vlcard:///tmp/out?count=5", true, "/tmp/out"},
        {"vlcard:/tmp/out?", true, "/tmp/out"},
        {"vlcard://host/tmp/out", false, ""},
        {"vlcard:relative", false, ""},
        {"vlcard:", false, ""},
        {"file:/tmp/out", false, ""},
        {"vlcard:/tmp/out?count", false, ""},
        {"vlcard:/tmp/out?count=%4", false, ""},
        {"vlcard:/tmp/out%00/x", false, ""},
        {"vlcard:/tmp/out?nothing=1", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpUri);
        tagVP_OPTIONS Options;
        std::string strDir, strError;
        // On failure the folder is not checked, only that a message was given.
        EXPECT_EQ(c.bOk, VpParseDeviceUri(c.lpUri, &strDir, &Options, &strError)) << strError;
        if (c.bOk)
            EXPECT_EQ(c.lpDir, strDir);
        else
            EXPECT_FALSE(strError.empty());
    }
}
