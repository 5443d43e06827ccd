// The filter's status lines into state.
#include "StatusParser.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>

namespace {

// Text after "PREFIX:" with the blanks around it and the newline removed.
bool After(const std::string& strLine, const char* lpPrefix, std::string* lpRest) {
    // Leading spaces and tabs are dropped; at the end, newlines, carriage returns and spaces are
    // dropped. For example, "INFO:  Printing\r\n" gives "Printing".
    const size_t nLen = strlen(lpPrefix);
    if (strLine.compare(0, nLen, lpPrefix) != 0)
        return false;
    size_t nStart = nLen, nEnd = strLine.size();
    while (nStart < nEnd && (strLine[nStart] == ' ' || strLine[nStart] == '\t'))
        ++nStart;
    while (nEnd > nStart && (strLine[nEnd - 1] == '\n' || strLine[nEnd - 1] == '\r' || strLine[nEnd - 1] == ' '))
        --nEnd;
    *lpRest = strLine.substr(nStart, nEnd - nStart);
    return true;
}

// Splits at every comma and keeps empty pieces without trimming: "" gives {""}, and "a,,b" gives
// {"a","","b"}.
std::vector<std::string> SplitList(const std::string& strValue) {
    std::vector<std::string> vec;
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = strValue.find(',', nStart);
        vec.push_back(strValue.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart));
        if (nComma == std::string::npos)
            return vec;
        nStart = nComma + 1;
    }
}

// A whole number within [-3, 100], or false.
bool ParseLevel(const std::string& strText, int* lpLevel) {
    char* lpEnd = nullptr;
    const long nValue = strtol(strText.c_str(), &lpEnd, 10);
    // The empty text is refused explicitly, because strtol reads it as 0 with nothing left over.
    // Leading blanks pass strtol, while trailing text fails the end check.
    if (strText.empty() || *lpEnd || nValue < -3 || nValue > 100)
        return false;
    *lpLevel = static_cast<int>(nValue);
    return true;
}

}  // namespace

tagSTATUS_UPDATE CStatusParser::ParseLine(const std::string& strLine) {
    tagSTATUS_UPDATE Update;
    std::string strRest;
    if (After(strLine, "PAGE:", &strRest)) {
        // "PAGE: page-number copies" begins a page; "PAGE: total n" gives the total.
        if (strRest.compare(0, 6, "total ") == 0) {
            // Text that is not a number after "total " makes atoi return 0, which is still taken
            // as the total.
            const int n = atoi(strRest.c_str() + 6);
            if (n >= 0)
                Update.nPagesTotal = n;
        } else if (!strRest.empty() && strRest.find_first_not_of("0123456789 ") == std::string::npos) {
            // One page is counted per "PAGE: n copies" line, whatever the copy count.
            Update.nPages = 1;
        }
    } else if (After(strLine, "ERROR:", &strRest)) {
        Update.strError = strRest;
    } else if (After(strLine, "INFO:", &strRest)) {
        Update.strInfo = strRest;
    } else if (After(strLine, "STATE:", &strRest)) {
        // "+a,b" adds, "-a,b" removes, "a,b" (no sign) replaces the set;
        // "none" is the empty set.
        const std::set<std::string> setBefore = m_setReasons;
        char chMode = 0;
        std::string strList = strRest;
        if (!strList.empty() && (strList[0] == '+' || strList[0] == '-')) {
            chMode = strList[0];
            strList.erase(0, 1);
        }
        // Without a sign the set is replaced, so "STATE: none" empties it, while "+none" and
        // "-none" leave it unchanged.
        if (chMode == 0)
            m_setReasons.clear();
        for (std::string strReason : SplitList(strList)) {
            // Blanks after commas are trimmed, so "+a, b" adds "a" and "b".
            while (!strReason.empty() && strReason.front() == ' ')
                strReason.erase(0, 1);
            while (!strReason.empty() && strReason.back() == ' ')
                strReason.pop_back();
            if (strReason.empty() || strReason == "none")
                continue;
            if (chMode == '-')
                m_setReasons.erase(strReason);
            else
                m_setReasons.insert(strReason);
        }
        Update.bReasons = m_setReasons != setBefore;
    } else if (After(strLine, "ATTR:", &strRest)) {
        // name=value pairs, values quoted where they hold blanks.
        cups_option_t* lpOptions = nullptr;
        // cupsParseOptions handles the quoting, so a value holding blanks arrives whole.
        const int nOptions = cupsParseOptions(strRest.c_str(), 0, &lpOptions);
        for (int i = 0; i < nOptions; ++i) {
            const std::string strName = lpOptions[i].name;
            const std::string strValue = lpOptions[i].value;
            // Each attribute replaces its whole list; the lists are matched by index only in
            // Markers.
            if (strName == "marker-names")
                m_vecNames = SplitList(strValue);
            else if (strName == "marker-types")
                m_vecTypes = SplitList(strValue);
            else if (strName == "marker-colors")
                m_vecColors = SplitList(strValue);
            else if (strName == "marker-message")
                m_strMarkerMessage = strValue;
            else if (strName == "marker-levels") {
                std::vector<int> vecLevels;
                for (const std::string& strLevel : SplitList(strValue)) {
                    int nLevel = -1;
                    // One bad level drops the whole list. The continue below then also skips
                    // bMarkers, so "50,abc" changes nothing.
                    if (!ParseLevel(strLevel, &nLevel)) {
                        vecLevels.clear();
                        break;
                    }
                    vecLevels.push_back(nLevel);
                }
                if (vecLevels.empty())
                    continue;  // a malformed list leaves the levels as they were
                m_vecLevels = vecLevels;
            } else {
                // Attributes other than the five marker ones are ignored and do not set bMarkers.
                continue;
            }
            Update.bMarkers = true;
        }
        cupsFreeOptions(nOptions, lpOptions);
    }
    return Update;
}

std::vector<tagMARKER> CStatusParser::Markers() const {
    std::vector<tagMARKER> vec;
    // One marker per name; shorter lists are padded. With names {a,b} and levels {50}, marker "b"
    // gets level -1 and empty type and color.
    for (size_t i = 0; i < m_vecNames.size(); ++i) {
        tagMARKER Marker;
        Marker.strName = m_vecNames[i];
        Marker.strType = i < m_vecTypes.size() ? m_vecTypes[i] : "";
        Marker.strColor = i < m_vecColors.size() ? m_vecColors[i] : "";
        Marker.nLevel = i < m_vecLevels.size() ? m_vecLevels[i] : -1;
        vec.push_back(Marker);
    }
    return vec;
}
