// Reading a CUPS filter's status lines (the forms of `man filter`): PAGE:,
// ERROR:, INFO:, STATE: and ATTR: marker-*. Keeps the printer's state
// reasons and supplies as the lines leave them.
#ifndef VL_APP_STATUSPARSER_H
#define VL_APP_STATUSPARSER_H

#include <set>
#include <string>
#include <vector>

// What one line changes.
struct tagSTATUS_UPDATE {
    int nPages = 0;         // "PAGE: n copies": pages begun (1), or 0
    int nPagesTotal = -1;   // "PAGE: total n": the total, or -1
    std::string strError;   // "ERROR: text"
    std::string strInfo;    // "INFO: text"
    bool bReasons = false;  // the state reasons changed
    bool bMarkers = false;  // a marker-* attribute changed
};

// One supply from the marker-* attributes; the fields of one index.
struct tagMARKER {
    std::string strName;   // marker-names
    std::string strType;   // marker-types ("ink-ribbon", ...)
    std::string strColor;  // marker-colors ("#000000", "none", ...)
    int nLevel = -1;       // marker-levels: 0-100, or -1 unknown, -2 unknown, -3 some left
};

class CStatusParser {
public:
    // Parses one line (its newline may be there or not). Unknown prefixes
    // (DEBUG:, WARNING:, ...) and malformed lines change nothing.
    tagSTATUS_UPDATE ParseLine(const std::string& strLine);

    // The reasons as the STATE: lines left them ("media-jam-error", ...).
    const std::set<std::string>& Reasons() const { return m_setReasons; }
    // The supplies as the ATTR: marker-* lines left them; as many as there
    // are marker-names.
    std::vector<tagMARKER> Markers() const;
    // marker-message, or empty.
    const std::string& MarkerMessage() const { return m_strMarkerMessage; }

private:
    std::set<std::string> m_setReasons;
    std::vector<std::string> m_vecNames, m_vecTypes, m_vecColors;
    std::vector<int> m_vecLevels;
    std::string m_strMarkerMessage;
};

#endif  // VL_APP_STATUSPARSER_H
