// One printer model as its PPD describes it: names, model number, optional
// IEEE 1284 device id, and the job options the filter reads, with their
// choices and defaults. The printer application offers these options as IPP
// vendor attributes, so the PPD stays the one list of options.
#ifndef VL_APP_CARDMODEL_H
#define VL_APP_CARDMODEL_H

#include <cups/ppd.h>

#include <string>
#include <vector>

// One job option of the PPD as an IPP attribute.
struct tagCARD_OPTION {
    std::string strKeyword;               // PPD keyword, the filter's option name ("RibbonType")
    std::string strIppName;               // IPP attribute name ("ribbon-type")
    std::string strText;                  // the PPD's label ("Ribbon Type")
    std::vector<std::string> vecChoices;  // choice names in PPD order
    std::vector<std::string> vecLabels;   // their labels
    std::string strDefault;               // the PPD's default choice
    bool bInteger;                        // every choice is a whole number
};

class CCardModel {
public:
    // Reads a PPD file. False with a message when it cannot be opened or
    // has no model name.
    bool Load(const std::string& strPpdPath, std::string* lpError);

    // Every PPD (*.ppd) of a folder that loads, sorted by driver name.
    static std::vector<CCardModel> LoadFolder(const std::string& strDir, std::string* lpError);

    const std::string& PpdPath() const { return m_strPpdPath; }
    // The driver name: the PPD's file name without ".ppd" ("vlc50").
    const std::string& DriverName() const { return m_strDriverName; }
    // "VL-Card C50"
    const std::string& NickName() const { return m_strNickName; }
    const std::string& Manufacturer() const { return m_strManufacturer; }
    const std::string& ModelName() const { return m_strModelName; }
    int ModelNumber() const { return m_nModelNumber; }
    // The PPD's *1284DeviceID, or empty.
    const std::string& DeviceId() const { return m_strDeviceId; }
    // Whether the PPD has an option with that keyword (standard ones too).
    bool HasOption(const std::string& strKeyword) const;
    // The job options, PPD order, without those IPP expresses itself
    // (page size, resolution, colour model, sides).
    const std::vector<tagCARD_OPTION>& Options() const { return m_vecOptions; }

    const tagCARD_OPTION* FindIppName(const std::string& strIppName) const;
    const tagCARD_OPTION* FindKeyword(const std::string& strKeyword) const;

private:
    void AddOption(const ppd_option_t* lpOption);

    std::string m_strPpdPath;
    std::string m_strDriverName;
    std::string m_strNickName;
    std::string m_strManufacturer;
    std::string m_strModelName;
    std::string m_strDeviceId;
    int m_nModelNumber = 0;
    std::vector<tagCARD_OPTION> m_vecOptions;
    std::vector<std::string> m_vecAllKeywords;  // every option, the standard ones too
};

// "RibbonType" -> "ribbon-type", "PrintYMCFront" -> "print-ymc-front",
// "Rotate180Back" -> "rotate180-back": a hyphen where a lower-case letter or
// digit meets an upper-case one, or an upper-case run meets a word.
std::string VlIppNameOf(const std::string& strKeyword);

#endif  // VL_APP_CARDMODEL_H
