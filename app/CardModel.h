// One printer model as its PPD describes it: names, model number, optional
// IEEE 1284 device id, and the options the filter reads, with their choices,
// defaults and texts in every language of the PPD. The printer application
// offers the job options as IPP vendor attributes and the calibration (the
// PPD's "Calibration" group) on its printer settings page, so the PPD stays
// the one list of options.
#ifndef VL_APP_CARDMODEL_H
#define VL_APP_CARDMODEL_H

#include <cups/ppd.h>

#include <map>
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
    // Every choice is a whole number shown as itself (the sliders): an IPP
    // integer. Otherwise a keyword, whose labels the web pages show.
    bool bInteger;
    // The printer's calibration (card thickness, density and sensitivity
    // trims): a printer setting, not a job option.
    bool bCalibration;
};

// Texts of one language: "ribbon-type" -> "Ribbon Type",
// "ribbon-type.KO" -> "KO (black resin, overcoat)".
typedef std::map<std::string, std::string> tagTEXTS;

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

    // The options' labels and their choices' labels by language ("en" from
    // the PPD's own texts, the others from its translations), keyed by IPP
    // name as above.
    const std::map<std::string, tagTEXTS>& Texts() const { return m_mapTexts; }

    const tagCARD_OPTION* FindIppName(const std::string& strIppName) const;
    const tagCARD_OPTION* FindKeyword(const std::string& strKeyword) const;

private:
    void AddOption(const ppd_option_t* lpOption, bool bCalibration);
    void AddTranslations();

    std::string m_strPpdPath;
    std::string m_strDriverName;
    std::string m_strNickName;
    std::string m_strManufacturer;
    std::string m_strModelName;
    std::string m_strDeviceId;
    int m_nModelNumber = 0;
    std::vector<tagCARD_OPTION> m_vecOptions;
    std::map<std::string, tagTEXTS> m_mapTexts;
    std::vector<std::string> m_vecAllKeywords;  // every option, the standard ones too
};

// "RibbonType" -> "ribbon-type", "PrintYMCFront" -> "print-ymc-front",
// "Rotate180Back" -> "rotate180-back": a hyphen where a lower-case letter or
// digit meets an upper-case one, or an upper-case run meets a word.
std::string VlIppNameOf(const std::string& strKeyword);

#endif  // VL_APP_CARDMODEL_H
