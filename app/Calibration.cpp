// The calibration file: one line per setting, "printer-id keyword choice".
#include "Calibration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// The map is cleared first, so a failed read leaves no settings rather than stale ones; a file
// that does not exist (ENOENT) loads as empty.
bool CCalibration::Load(std::string* lpError) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_mapPrinters.clear();
    struct stat St;
    if (stat(m_strPath.c_str(), &St) != 0) {
        if (errno == ENOENT)
            return true;
        *lpError = "cannot read " + m_strPath + ": " + strerror(errno);
        return false;
    }
    std::ifstream File(m_strPath);
    if (!S_ISREG(St.st_mode) || !File) {
        *lpError = "cannot read " + m_strPath + ": " + (S_ISREG(St.st_mode) ? strerror(errno) : "not a file");
        return false;
    }
    std::string strLine;
    while (std::getline(File, strLine)) {
        std::istringstream Line(strLine);
        int nId = 0;
        std::string strKeyword, strValue, strRest;
        // A line counts only with exactly three fields and a positive id. "3 CardThick 2" sets
        // printer 3's CardThick to "2"; "3 CardThick" and "0 CardThick 2" are skipped; a later
        // line for the same printer and keyword overrides an earlier one.
        if (Line >> nId >> strKeyword >> strValue && !(Line >> strRest) && nId > 0)
            m_mapPrinters[nId][strKeyword] = strValue;
    }
    return true;
}

tagSETTINGS CCalibration::Values(int nPrinterId) const {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const auto It = m_mapPrinters.find(nPrinterId);
    return It == m_mapPrinters.end() ? tagSETTINGS() : It->second;
}

// Validation runs before the lock. The file is written from a copy, so a failed write leaves both
// the file and the map as they were. An empty Settings writes no lines for the printer, which then
// reads back as none.
bool CCalibration::Set(int nPrinterId, const tagSETTINGS& Settings, std::string* lpError) {
    // One word each, or the file would not read back.
    auto IsWord = [](const std::string& str) {
        return !str.empty() && str.find_first_of(" \t\r\n") == std::string::npos;
    };
    for (const auto& Setting : Settings)
        if (nPrinterId <= 0 || !IsWord(Setting.first) || !IsWord(Setting.second)) {
            *lpError = "not a setting: \"" + Setting.first + "\" = \"" + Setting.second + "\"";
            return false;
        }
    std::lock_guard<std::mutex> Lock(m_Mutex);
    std::map<int, tagSETTINGS> mapNew = m_mapPrinters;
    mapNew[nPrinterId] = Settings;
    std::ostringstream Text;
    for (const auto& Printer : mapNew)
        for (const auto& Setting : Printer.second)
            Text << Printer.first << ' ' << Setting.first << ' ' << Setting.second << '\n';
    const std::string strText = Text.str();
    const std::string strTemp = m_strPath + ".new";
    // The file is written to a temporary file in the same folder, synced and renamed over the old
    // one, so a reader finds either the old or the new file whole.
    const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool bOk = fd >= 0 && write(fd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size());
    // bOk keeps the first failure while the descriptor is still synced and closed.
    bOk = fd >= 0 && fsync(fd) == 0 && bOk;
    if (fd >= 0)
        bOk = close(fd) == 0 && bOk;
    bOk = bOk && rename(strTemp.c_str(), m_strPath.c_str()) == 0;
    if (!bOk) {
        *lpError = "cannot write " + m_strPath + ": " + strerror(errno);
        unlink(strTemp.c_str());
        return false;
    }
    // The map changes only after the rename succeeded.
    m_mapPrinters.swap(mapNew);
    return true;
}
