// Option parsing for the virtual card printer: one table of names shared by
// the runner's command line and the backend's device URI.
#include "VpOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Parses a whole decimal or 0x-prefixed number within [nMin, nMax].
bool ParseNumber(const std::string& strText, long long nMin, long long nMax, long long* lpValue) {
    // Leading space is refused because strtoll would otherwise skip it. Base 0 takes decimal, 0x
    // hex and leading-0 octal, so "010" is 8 and "0x10" is 16.
    if (strText.empty() || isspace(static_cast<unsigned char>(strText[0])))
        return false;
    // errno is cleared so that an ERANGE from strtoll is not confused with an earlier value.
    errno = 0;
    char* lpEnd = nullptr;
    const long long nValue = strtoll(strText.c_str(), &lpEnd, 0);
    // The whole text must be consumed: "12abc" stops at 'a' and fails. Values outside [nMin, nMax]
    // are refused, not clamped; a '-' sign passes only where nMin is negative.
    if (errno != 0 || lpEnd == strText.c_str() || *lpEnd != '\0' || nValue < nMin || nValue > nMax)
        return false;
    *lpValue = nValue;
    return true;
}

// Splits "TEXT@N" into TEXT and N (N defaults to dwDefault when absent).
bool SplitOccurrence(const std::string& strValue, uint32_t dwDefault, std::string* lpHead, uint32_t* lpN) {
    // Splits at the first '@'. Without one, substr takes the whole string as the head and N keeps
    // dwDefault.
    const size_t nAt = strValue.find('@');
    *lpHead = strValue.substr(0, nAt);
    *lpN = dwDefault;
    if (nAt == std::string::npos)
        return true;
    long long nN = 0;
    // The count must be at least 1: "0x0600@0" fails, while "0x0600@3" gives the head "0x0600" and
    // N 3.
    if (!ParseNumber(strValue.substr(nAt + 1), 1, 0xFFFFFFFFLL, &nN))
        return false;
    *lpN = static_cast<uint32_t>(nN);
    return true;
}

// "0x00080103" (24-bit form) or "hex:0301" (four-digit form).
bool ParseAlert(const std::string& strText, tagVP_ALERT* lpAlert) {
    tagVP_ALERT Alert = {};
    // The hex: form needs exactly four hex digits. "hex:0301" keeps the text "0301" and the code
    // 0x0301 (769).
    if (strText.compare(0, 4, "hex:") == 0) {
        const std::string strDigits = strText.substr(4);
        if (strDigits.size() != 4)
            return false;
        for (char ch : strDigits)
            if (!isxdigit(static_cast<unsigned char>(ch)))
                return false;
        Alert.bDigits = true;
        // Copies the four digits and their terminating zero.
        memcpy(Alert.szDigits, strDigits.c_str(), 5);
        Alert.dwCode = static_cast<uint32_t>(strtoul(strDigits.c_str(), nullptr, 16));
    } else {
        long long nCode = 0;
        // Any other text must be a number from 1 to 0xFFFFFF, so 0 and anything above 24 bits
        // fail.
        if (!ParseNumber(strText, 1, 0xFFFFFF, &nCode))
            return false;
        Alert.dwCode = static_cast<uint32_t>(nCode);
    }
    // The caller's alert is replaced only once the whole text has parsed.
    Alert.bSet = true;
    *lpAlert = Alert;
    return true;
}

// "ID:H,V,LEN,STEP"
bool ParseCalibration(const std::string& strText, uint8_t* lpId, tagVP_CALIBRATION_BLOCK* lpBlock) {
    // Example: "3:-2,5,1016,4" gives id 3, H -2, V 5, print length 1016 and sensor step 4.
    const size_t nColon = strText.find(':');
    if (nColon == std::string::npos)
        return false;
    long long nId = 0;
    if (!ParseNumber(strText.substr(0, nColon), 0, 255, &nId))
        return false;
    long long anValue[4] = {};
    // The ranges match the target types (int8_t, int8_t, uint16_t, uint8_t), so the casts below
    // cannot truncate.
    const long long anMin[4] = {-128, -128, 0, 0};
    const long long anMax[4] = {127, 127, 65535, 255};
    size_t nPos = nColon + 1;
    for (int i = 0; i < 4; ++i) {
        // The first three fields end at a comma and the last runs to the end of the text. A fifth
        // field therefore leaves a comma in the last number, which fails.
        const size_t nComma = (i < 3) ? strText.find(',', nPos) : strText.size();
        if (nComma == std::string::npos)
            return false;
        if (!ParseNumber(strText.substr(nPos, nComma - nPos), anMin[i], anMax[i], &anValue[i]))
            return false;
        nPos = nComma + 1;
    }
    *lpId = static_cast<uint8_t>(nId);
    // Nothing is written to the outputs unless all five numbers passed.
    lpBlock->chH = static_cast<int8_t>(anValue[0]);
    lpBlock->chV = static_cast<int8_t>(anValue[1]);
    lpBlock->wPrintLen = static_cast<uint16_t>(anValue[2]);
    lpBlock->bySensorStep = static_cast<uint8_t>(anValue[3]);
    return true;
}

// The value is CODE[@K] with K defaulting to 1: "0x10@2" means code 0x10 at the second matching
// frame. The code must lie in 0..0xFFFF. Every successful call appends, so repeated fault options
// build up a list.
bool ParseFault(uint8_t byKind, const std::string& strValue, tagVP_OPTIONS* lpOptions) {
    std::string strCode;
    tagVP_FAULT Fault = {};
    Fault.byKind = byKind;
    if (!SplitOccurrence(strValue, 1, &strCode, &Fault.dwNth))
        return false;
    long long nCode = 0;
    if (!ParseNumber(strCode, 0, 0xFFFF, &nCode))
        return false;
    Fault.wCode = static_cast<uint16_t>(nCode);
    lpOptions->vecFaults.push_back(Fault);
    return true;
}

// Returns -1 for any character that is not a hex digit, which DecodePercent treats as a broken
// escape.
int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// True when a "/"-separated part of the path is "..".
bool HasDotDotSegment(const std::string& strPath) {
    // The loop runs until nStart passes the end, so the segment after a trailing '/' is also
    // tested. "/a/.." matches on its last segment, while "/a/..b" and "/a/.../" do not.
    size_t nStart = 0;
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        if (strPath.compare(nStart, nEnd - nStart, "..") == 0)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

// Decodes %XX escapes; false for a broken escape or an escaped zero byte.
bool DecodePercent(const std::string& strText, std::string* lpOut) {
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '%') {
            strOut += strText[i];
            continue;
        }
        // A '%' needs two characters after it: "%4" at the end of the text fails.
        if (i + 2 >= strText.size())
            return false;
        const int nHi = HexDigit(strText[i + 1]);
        const int nLo = HexDigit(strText[i + 2]);
        // A zero byte would cut the path or value short where C strings take over.
        if (nHi < 0 || nLo < 0 || (nHi == 0 && nLo == 0))
            return false;
        // Example: "%2F" becomes '/'. Decoded output is not scanned again, so "%252e" yields the
        // text "%2e".
        strOut += static_cast<char>(nHi * 16 + nLo);
        i += 2;
    }
    *lpOut = strOut;
    return true;
}

}  // namespace

// Both blocks get print length 1016, with offsets and sensor step 0.
tagVP_CALIBRATION VpDefaultCalibration() {
    tagVP_CALIBRATION Cal = {};
    Cal.First.wPrintLen = 1016;
    Cal.Second.wPrintLen = 1016;
    return Cal;
}

// Names are matched exactly. An unknown name fails with its own message; a bad value fails with
// one naming both the value and the option.
bool VpParseOption(const std::string& strName, const std::string& strValue, tagVP_OPTIONS* lpOptions,
                   std::string* lpError) {
    long long nValue = 0;
    bool bOk = true;
    if (strName == "ribbon") {
        bOk = ParseNumber(strValue, 0, 255, &nValue);
        if (bOk)
            lpOptions->byRibbonCode = static_cast<uint8_t>(nValue);
    } else if (strName == "count") {
        bOk = ParseNumber(strValue, 0, 0xFFFFFFFFLL, &nValue);
        if (bOk)
            lpOptions->dwRibbonCount = static_cast<uint32_t>(nValue);
    } else if (strName == "cal" || strName == "cal2") {
        uint8_t byId = 0;
        tagVP_CALIBRATION_BLOCK Block = {};
        bOk = ParseCalibration(strValue, &byId, &Block);
        if (bOk) {
            // The first cal or cal2 for an id starts from the default calibration, so cal2 alone
            // leaves the first block at its defaults.
            auto it = lpOptions->mapCalibration.find(byId);
            if (it == lpOptions->mapCalibration.end())
                it = lpOptions->mapCalibration.emplace(byId, VpDefaultCalibration()).first;
            // The first block also sets the second until cal2 says otherwise.
            if (strName == "cal") {
                const tagVP_CALIBRATION_BLOCK& A = it->second.First;
                const tagVP_CALIBRATION_BLOCK& B = it->second.Second;
                // The second block follows the first while the two are equal, as they are from the
                // defaults or after cal alone. Example: cal=0:1,1,1016,0 then cal=0:2,2,1016,0
                // sets both blocks each time. A cal2 in between that makes them differ stops the
                // second from following.
                const bool bSecondWasDefault =
                    A.chH == B.chH && A.chV == B.chV && A.wPrintLen == B.wPrintLen && A.bySensorStep == B.bySensorStep;
                it->second.First = Block;
                if (bSecondWasDefault)
                    it->second.Second = Block;
            } else {
                it->second.Second = Block;
            }
        }
    } else if (strName == "flipper") {
        bOk = ParseNumber(strValue, 0, 1, &nValue);
        if (bOk)
            lpOptions->bFlipper = nValue != 0;
    } else if (strName == "busy") {
        bOk = ParseNumber(strValue, 0, 0xFFFFFFFFLL, &nValue);
        if (bOk)
            lpOptions->dwBusyPolls = static_cast<uint32_t>(nValue);
    } else if (strName == "alert") {
        bOk = ParseAlert(strValue, &lpOptions->AlertBefore);
    } else if (strName == "alert-after-card") {
        std::string strAlert;
        // The '@' is required here, although SplitOccurrence would accept its absence, so the card
        // count must always be given.
        bOk = strValue.find('@') != std::string::npos &&
              SplitOccurrence(strValue, 1, &strAlert, &lpOptions->dwAlertAfterCards) &&
              ParseAlert(strAlert, &lpOptions->AlertAfter);
    } else if (strName == "noreply") {
        bOk = ParseFault(VP_FAULT_NOREPLY, strValue, lpOptions);
    } else if (strName == "garbage") {
        bOk = ParseFault(VP_FAULT_GARBAGE, strValue, lpOptions);
    } else if (strName == "short") {
        bOk = ParseFault(VP_FAULT_SHORT, strValue, lpOptions);
    } else if (strName == "close") {
        bOk = ParseFault(VP_FAULT_CLOSE, strValue, lpOptions);
    } else if (strName == "slow") {
        // The pause is limited to 60000 ms.
        bOk = ParseNumber(strValue, 0, 60000, &nValue);
        if (bOk)
            lpOptions->dwSlowMs = static_cast<uint64_t>(nValue);
    } else if (strName == "job-id") {
        // Job ids start at 1; 0 is refused.
        bOk = ParseNumber(strValue, 1, 0xFFFF, &nValue);
        if (bOk)
            lpOptions->wFirstJobId = static_cast<uint16_t>(nValue);
    } else if (strName == "serial") {
        // Length limits count bytes of the std::string, not characters.
        bOk = !strValue.empty() && strValue.size() <= 14;
        if (bOk)
            lpOptions->strSerial = strValue;
    } else if (strName == "firmware") {
        bOk = !strValue.empty() && strValue.size() <= 23;
        if (bOk)
            lpOptions->strFirmware = strValue;
    } else if (strName == "region") {
        bOk = ParseNumber(strValue, 0, 255, &nValue);
        if (bOk)
            lpOptions->byRegion = static_cast<uint8_t>(nValue);
    } else if (strName == "suspended") {
        // Each use adds one entry; duplicates are kept.
        bOk = ParseNumber(strValue, 1, 0xFFFF, &nValue);
        if (bOk)
            lpOptions->vecSuspended.push_back(static_cast<uint16_t>(nValue));
    } else {
        if (lpError)
            *lpError = "unknown option \"" + strName + "\"";
        return false;
    }
    if (!bOk && lpError)
        *lpError = "bad value \"" + strValue + "\" for option \"" + strName + "\"";
    return bOk;
}

bool VpParseDeviceUri(const std::string& strUri, std::string* lpOutDir, tagVP_OPTIONS* lpOptions,
                      std::string* lpError) {
    static const char kScheme[] = "vlcard:";
    // The scheme is compared case-sensitively, so "VLCARD:" fails.
    if (strUri.compare(0, sizeof(kScheme) - 1, kScheme) != 0) {
        if (lpError)
            *lpError = "device URI does not start with \"vlcard:\"";
        return false;
    }
    std::string strRest = strUri.substr(sizeof(kScheme) - 1);
    // The query is split off before any decoding, so an escaped '?' (%3F) stays part of the folder
    // name.
    const size_t nQuery = strRest.find('?');
    std::string strPath = strRest.substr(0, nQuery);
    // "vlcard:///dir" and "vlcard:/dir" name the same folder; a host part is refused.
    if (strPath.compare(0, 2, "//") == 0) {
        strPath = strPath.substr(2);
        if (strPath.empty() || strPath[0] != '/') {
            if (lpError)
                *lpError = "device URI names a host; only a local folder is supported";
            return false;
        }
    }
    // The decoded folder must be non-empty and absolute: "vlcard:spool" fails.
    if (!DecodePercent(strPath, lpOutDir) || lpOutDir->empty() || (*lpOutDir)[0] != '/') {
        if (lpError)
            *lpError = "device URI needs an absolute output folder, e.g. vlcard:/var/spool/vlcard";
        return false;
    }
    // The folder is checked as decoded, so "%2e%2e" counts as "..".
    if (HasDotDotSegment(*lpOutDir)) {
        if (lpError)
            *lpError = "the output folder \"" + *lpOutDir + "\" has a \"..\" part; name the folder itself";
        return false;
    }
    if (nQuery == std::string::npos)
        return true;
    const std::string strQuery = strRest.substr(nQuery + 1);
    size_t nPos = 0;
    // The <= bound lets the pair after the last '&' be read. Empty pairs from "&&" or a trailing
    // '&' are skipped.
    while (nPos <= strQuery.size()) {
        size_t nAmp = strQuery.find('&', nPos);
        if (nAmp == std::string::npos)
            nAmp = strQuery.size();
        const std::string strPair = strQuery.substr(nPos, nAmp - nPos);
        nPos = nAmp + 1;
        if (strPair.empty())
            continue;
        // Splits at the first '=', so a value may itself contain '='. Name and value are decoded
        // only after splitting, so "%26" in a value is a plain '&' and does not separate pairs.
        const size_t nEq = strPair.find('=');
        std::string strName, strValue;
        if (nEq == std::string::npos || !DecodePercent(strPair.substr(0, nEq), &strName) ||
            !DecodePercent(strPair.substr(nEq + 1), &strValue)) {
            if (lpError)
                *lpError = "malformed option \"" + strPair + "\" in device URI";
            return false;
        }
        // Pairs apply in order, and a later single-valued option overrides an earlier one. At the
        // first failing pair the result is false, with the pairs before it already applied to
        // lpOptions.
        if (!VpParseOption(strName, strValue, lpOptions, lpError))
            return false;
    }
    return true;
}

// Lists every name VpParseOption accepts, one per line, indented by two spaces.
const char* VpOptionHelp() {
    return "  ribbon=CODE            ribbon code reported by the printer (default 0x01, YMCKO)\n"
           "  count=N                prints left on the ribbon (default 100); one per printed side\n"
           "  cal=ID:H,V,LEN,STEP    first calibration block for input id ID (default 0,0,1016,0)\n"
           "  cal2=ID:H,V,LEN,STEP   second calibration block for input id ID\n"
           "  flipper=0|1            flipper module present (default 1)\n"
           "  busy=N                 answer the first N status queries busy\n"
           "  alert=CODE             alert raised before the job: 0x00080103 or hex:0301\n"
           "  alert-after-card=CODE@N  alert raised once N cards are printed\n"
           "  noreply=CMD[@K]        no reply to the K-th frame with command code CMD (default K=1)\n"
           "  garbage=CMD[@K]        reply starting with 0x5A instead of 0xA5\n"
           "  short=CMD[@K]          reply cut off halfway\n"
           "  close=CMD[@K]          close the channel when that frame arrives\n"
           "  slow=MS                pause MS milliseconds after every read (a slow reader)\n"
           "  job-id=N               first job id handed out (default 1)\n"
           "  serial=TEXT            serial number, up to 14 characters\n"
           "  firmware=TEXT          firmware version, up to 23 characters\n"
           "  region=CODE            region code (default 0x15)\n"
           "  suspended=ID           a suspended job in the job list (repeatable)\n";
}
