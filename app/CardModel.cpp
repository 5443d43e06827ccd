// Reading a model's PPD with libcups's PPD functions.
#include "CardModel.h"

#include <cups/ppd.h>
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "JobOptions.h"

namespace {

// Options the IPP model carries with attributes of its own: media, resolution,
// colour mode, sides. The rest of the PPD's options become vendor attributes.
const char* const kStandardKeywords[] = {"PageSize",  "PageRegion", "Resolution", "ColorModel",
                                         "InputSlot", "MediaType",  "Duplex",     "PrintBackSide"};

// Whether the PPD group lpName holds the printer's settings (its
// calibration) rather than job options, as the option table's groups say.
bool IsPrinterSettingGroup(const char* lpName) {
    // A linear search of the option table; a group it does not list holds job options.
    for (size_t g = 0; g < JobOptionGroupCount(); ++g)
        if (strcmp(kJobOptionGroups[g].lpName, lpName) == 0)
            return kJobOptionGroups[g].bPrinterSetting;
    return false;
}

// An optional sign, then one or more digits only: "+5" and "-12" pass; "", "-" and "1.5" fail.
bool IsInteger(const char* lpText) {
    if (*lpText == '-' || *lpText == '+')
        ++lpText;
    if (!*lpText)
        return false;
    for (; *lpText; ++lpText)
        if (!isdigit(static_cast<unsigned char>(*lpText)))
            return false;
    return true;
}

}  // namespace

// Tracing "PrintYMCFront": 'Y' follows lower-case 't', so a hyphen goes before it. 'M' and 'C'
// follow upper-case letters and upper-case ones follow them, so they get none. 'F' follows 'C' and
// is followed by lower-case 'r', so a hyphen goes before it. Digits never get a hyphen before
// them.
std::string VlIppNameOf(const std::string& strKeyword) {
    std::string strName;
    for (size_t i = 0; i < strKeyword.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(strKeyword[i]);
        if (isupper(ch) && i > 0) {
            const unsigned char chPrev = static_cast<unsigned char>(strKeyword[i - 1]);
            const bool bNextLower = i + 1 < strKeyword.size() && islower(static_cast<unsigned char>(strKeyword[i + 1]));
            if (islower(chPrev) || isdigit(chPrev) || (isupper(chPrev) && bNextLower))
                strName += '-';
        }
        strName += static_cast<char>(tolower(ch));
    }
    return strName;
}

bool CCardModel::Load(const std::string& strPpdPath, std::string* lpError) {
    // ppdClose runs on every return through the unique_ptr.
    std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> lpPpd(ppdOpenFile(strPpdPath.c_str()), ppdClose);
    if (!lpPpd) {
        ppd_status_t nStatus;
        int nLine = 0;
        nStatus = ppdLastError(&nLine);
        *lpError = strPpdPath + ": " + ppdErrorString(nStatus) + " (line " + std::to_string(nLine) + ")";
        return false;
    }
    if (!lpPpd->modelname || !*lpPpd->modelname) {
        *lpError = strPpdPath + ": no model name";
        return false;
    }
    m_strPpdPath = strPpdPath;
    const size_t nSlash = strPpdPath.rfind('/');
    // Everything after the last slash, without a trailing ".ppd": "/usr/share/ppd/vlc50.ppd" gives
    // "vlc50".
    m_strDriverName = strPpdPath.substr(nSlash == std::string::npos ? 0 : nSlash + 1);
    if (m_strDriverName.size() > 4 && m_strDriverName.compare(m_strDriverName.size() - 4, 4, ".ppd") == 0)
        m_strDriverName.resize(m_strDriverName.size() - 4);
    m_strModelName = lpPpd->modelname;
    m_strNickName = lpPpd->nickname ? lpPpd->nickname : lpPpd->modelname;
    m_strManufacturer = lpPpd->manufacturer ? lpPpd->manufacturer : "";
    m_nModelNumber = lpPpd->model_number;
    if (ppd_attr_t* lpAttr = ppdFindAttr(lpPpd.get(), "1284DeviceID", nullptr))
        m_strDeviceId = lpAttr->value ? lpAttr->value : "";

    // Every option of every group and subgroup, in the PPD's order; those
    // of the calibration group (and its subgroups) are the printer's settings.
    m_vecOptions.clear();
    m_vecAllKeywords.clear();
    // A group is listed before its own subgroups, and each subgroup takes its top group's
    // calibration flag; options therefore follow that order.
    std::vector<std::pair<const ppd_group_t*, bool>> vecGroups;
    for (int g = 0; g < lpPpd->num_groups; ++g) {
        const bool bCalibration = IsPrinterSettingGroup(lpPpd->groups[g].name);
        vecGroups.emplace_back(&lpPpd->groups[g], bCalibration);
        for (int s = 0; s < lpPpd->groups[g].num_subgroups; ++s)
            vecGroups.emplace_back(&lpPpd->groups[g].subgroups[s], bCalibration);
    }
    for (const auto& Group : vecGroups)
        for (int o = 0; o < Group.first->num_options; ++o)
            AddOption(&Group.first->options[o], Group.second);
    // Runs last because it looks translations up among the options just collected.
    AddTranslations();
    return true;
}

// The English texts come from the options already read, keyed "ipp-name" and "ipp-name.choice".
// vecLabels has one entry per choice because AddOption fills both vectors together.
void CCardModel::AddTranslations() {
    m_mapTexts.clear();
    tagTEXTS& English = m_mapTexts["en"];
    for (const tagCARD_OPTION& Option : m_vecOptions) {
        English[Option.strIppName] = Option.strText;
        for (size_t i = 0; i < Option.vecChoices.size(); ++i)
            English[Option.strIppName + "." + Option.vecChoices[i]] = Option.vecLabels[i];
    }
    // Per language "*de.Translation RibbonType/Farbbandtyp: """ and
    // "*de.RibbonType KO/...: """. libcups keeps only the translations of
    // the process's own language, so the lines are read from the file.
    std::ifstream File(m_strPpdPath);
    std::string strLine;
    while (std::getline(File, strLine)) {
        // "*" language "." name " " keyword "/" text ":" (the keyword is the
        // option for a "Translation" line, else the choice)
        const size_t nDot = strLine.find('.'), nSpace = strLine.find(' '), nSlash = strLine.find('/');
        // The last ": " separates the translated text from the line's value.
        const size_t nColon = strLine.rfind(": ");
        if (strLine.empty() || strLine[0] != '*' || nDot == std::string::npos || nSpace == std::string::npos ||
            nSlash == std::string::npos || nColon == std::string::npos ||
            !(nDot < nSpace && nSpace < nSlash && nSlash < nColon))
            continue;
        // For `*de.RibbonType KO/Schwarz: ""`, the language is "de", the name "RibbonType" and the
        // keyword "KO"; the text "Schwarz" is stored under "ribbon-type.KO".
        const std::string strLanguage = strLine.substr(1, nDot - 1);
        const std::string strName = strLine.substr(nDot + 1, nSpace - nDot - 1);
        const std::string strKeyword = strLine.substr(nSpace + 1, nSlash - nSpace - 1);
        const std::string strText = strLine.substr(nSlash + 1, nColon - nSlash - 1);
        // The language must be 2 to 5 characters, which allows forms such as "pt_BR". "en" is
        // skipped because the PPD's own texts already fill it.
        if (strLanguage.size() < 2 || strLanguage.size() > 5 || strLanguage == "en")
            continue;
        // Translations of standard options such as PageSize are dropped, since those are not in
        // m_vecOptions.
        const tagCARD_OPTION* lpOption = FindKeyword(strName == "Translation" ? strKeyword : strName);
        if (lpOption)
            m_mapTexts[strLanguage][strName == "Translation" ? lpOption->strIppName
                                                             : lpOption->strIppName + "." + strKeyword] = strText;
    }
}

// A PPD that fails to load adds its message as one line to lpError and the other files still load;
// lpError is appended to, never cleared. readdir's order is unspecified, hence the sort.
std::vector<CCardModel> CCardModel::LoadFolder(const std::string& strDir, std::string* lpError) {
    std::vector<CCardModel> vecModels;
    std::unique_ptr<DIR, int (*)(DIR*)> lpDir(opendir(strDir.c_str()), closedir);
    if (!lpDir) {
        *lpError = "cannot read the PPD folder " + strDir + ": " + strerror(errno);
        return vecModels;
    }
    while (const dirent* lpEntry = readdir(lpDir.get())) {
        const std::string strName = lpEntry->d_name;
        if (strName.size() <= 4 || strName.compare(strName.size() - 4, 4, ".ppd") != 0)
            continue;
        CCardModel Model;
        std::string strError;
        if (Model.Load(strDir + "/" + strName, &strError))
            vecModels.push_back(Model);
        else
            *lpError += strError + "\n";
    }
    std::sort(vecModels.begin(), vecModels.end(),
              [](const CCardModel& a, const CCardModel& b) { return a.DriverName() < b.DriverName(); });
    return vecModels;
}

void CCardModel::AddOption(const ppd_option_t* lpOption, bool bCalibration) {
    // Every keyword is recorded for HasOption before the standard ones are filtered out.
    m_vecAllKeywords.push_back(lpOption->keyword);
    for (const char* lpStandard : kStandardKeywords)
        if (strcmp(lpStandard, lpOption->keyword) == 0)
            return;
    tagCARD_OPTION Option;
    Option.strKeyword = lpOption->keyword;
    Option.strIppName = VlIppNameOf(Option.strKeyword);
    Option.strText = lpOption->text[0] ? lpOption->text : lpOption->keyword;
    Option.strDefault = lpOption->defchoice;
    Option.bCalibration = bCalibration;
    // bInteger starts true only when there are choices, and stays true only while each choice is a
    // whole number labelled as itself. Choices "1" to "5" with the same labels make an integer; a
    // choice "2" labelled "Thick" makes the option a keyword.
    Option.bInteger = lpOption->num_choices > 0;
    for (int i = 0; i < lpOption->num_choices; ++i) {
        const ppd_choice_t& Choice = lpOption->choices[i];
        Option.vecChoices.push_back(Choice.choice);
        Option.vecLabels.push_back(Choice.text[0] ? Choice.text : Choice.choice);
        Option.bInteger = Option.bInteger && IsInteger(Choice.choice) && Option.vecLabels.back() == Choice.choice;
    }
    // An option without choices is not offered.
    if (!Option.vecChoices.empty())
        m_vecOptions.push_back(Option);
}

// The first option with that name, or nullptr; FindKeyword works the same way on PPD keywords.
const tagCARD_OPTION* CCardModel::FindIppName(const std::string& strIppName) const {
    for (const auto& Option : m_vecOptions)
        if (Option.strIppName == strIppName)
            return &Option;
    return nullptr;
}

const tagCARD_OPTION* CCardModel::FindKeyword(const std::string& strKeyword) const {
    for (const auto& Option : m_vecOptions)
        if (Option.strKeyword == strKeyword)
            return &Option;
    return nullptr;
}

bool CCardModel::HasOption(const std::string& strKeyword) const {
    return std::find(m_vecAllKeywords.begin(), m_vecAllKeywords.end(), strKeyword) != m_vecAllKeywords.end();
}
