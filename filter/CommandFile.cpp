// CCommandFile: the lines of a command or banner document.
#include "CommandFile.h"

#include <sstream>

namespace {

// strLine without the white space around it; a line ending in CR LF counts
// as its text.
std::string Trim(const std::string& strLine) {
    const char* const kSpace = " \t\r\n\f\v";
    const size_t nFirst = strLine.find_first_not_of(kSpace);
    if (nFirst == std::string::npos)
        return std::string();
    return strLine.substr(nFirst, strLine.find_last_not_of(kSpace) - nFirst + 1);
}

bool StartsWith(const std::string& strText, const char* lpPrefix) {
    return strText.compare(0, std::char_traits<char>::length(lpPrefix), lpPrefix) == 0;
}

}  // namespace

CCommandFile::CCommandFile(const std::string& strText) {
    if (strText.size() > kMaxBytes)
        return;
    std::istringstream Lines(strText);
    std::string strLine;
    if (!std::getline(Lines, strLine))
        return;
    strLine = Trim(strLine);
    const bool bBanner = StartsWith(strLine, "#PDF-BANNER") || StartsWith(strLine, "#CUPS-BANNER");
    if (strLine != "#CUPS-COMMAND" && !bBanner)
        return;
    m_nKind = bBanner ? KIND_BANNER : KIND_COMMANDS;
    while (std::getline(Lines, strLine)) {
        strLine = Trim(strLine);
        if (strLine.empty() || strLine[0] == '#')
            continue;
        std::istringstream Words(strLine);
        std::string strWord, strRest;
        Words >> strWord;
        std::getline(Words, strRest);
        if (!bBanner) {
            m_vecCommands.push_back(strWord);
            continue;
        }
        // CUPS's test page names its template "default-testpage.pdf" (PDF
        // banners) or carries the header "Printer Test Page".
        strRest = Trim(strRest);
        if ((strWord == "Template" && strRest.find("testpage") != std::string::npos) ||
            (strWord == "Header" && strRest.find("Test Page") != std::string::npos))
            m_nKind = KIND_TEST_PAGE;
    }
    if (m_nKind == KIND_TEST_PAGE)
        m_vecCommands.assign(1, "PrintSelfTestPage");
}
