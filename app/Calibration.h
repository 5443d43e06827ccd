// The printers' calibration settings (card thickness, density and
// sensitivity trims), set on the application's printer settings page and
// given to every job's filter. Kept by printer id in a file beside the
// server's state, written whole on every change, so they survive a restart.
#ifndef VL_APP_CALIBRATION_H
#define VL_APP_CALIBRATION_H

#include <map>
#include <mutex>
#include <string>

// PPD keyword -> choice ("CardThick" -> "3").
typedef std::map<std::string, std::string> tagSETTINGS;

class CCalibration {
public:
    // strPath: the file the settings are kept in.
    explicit CCalibration(const std::string& strPath) : m_strPath(strPath) {}
    CCalibration(const CCalibration&) = delete;
    CCalibration& operator=(const CCalibration&) = delete;

    // Reads the file; a missing file is an empty one. False with a message
    // when it cannot be read; malformed lines are skipped.
    bool Load(std::string* lpError);

    // The settings of printer nPrinterId; empty when none was set.
    tagSETTINGS Values(int nPrinterId) const;

    // Replaces the settings of printer nPrinterId and writes the file (a
    // new file renamed over the old). False with a message when it cannot.
    bool Set(int nPrinterId, const tagSETTINGS& Settings, std::string* lpError);

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    mutable std::mutex m_Mutex;
    std::map<int, tagSETTINGS> m_mapPrinters;
};

#endif  // VL_APP_CALIBRATION_H
