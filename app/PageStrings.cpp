// Strings files for PAPPL, made from the PPDs and the reasons' words.
#include "PageStrings.h"

#include <cstring>

namespace {

// A key of the strings files and its text in English, German and French.
struct tagPAGE_TEXT {
    const char* lpKey;
    const char* lpEnglish;
    const char* lpGerman;
    const char* lpFrench;
};
// The reasons the filter reports, in the words of a card printer. They have
// keys of their own: PAPPL keeps the first text of a key, and its own
// texts (for its home page) speak of ink and paper.
const tagPAGE_TEXT kReasonTexts[] = {
    {"marker-supply-empty", "Ribbon used up", "Farbband verbraucht", "Ruban épuisé"},
    {"marker-supply-low", "Ribbon almost used up", "Farbband fast verbraucht", "Ruban presque épuisé"},
    {"marker-supply-missing", "No ribbon", "Kein Farbband", "Pas de ruban"},
    {"media-empty", "No cards", "Keine Karten", "Plus de cartes"},
    {"media-jam", "Card jam", "Kartenstau", "Carte coincée"},
    {"cover-open", "Cover open", "Abdeckung offen", "Capot ouvert"},
    {"door-open", "Door open", "Klappe offen", "Porte ouverte"},
    {"offline", "Printer not answering", "Drucker antwortet nicht", "L'imprimante ne répond pas"},
    {"com.vlcard-ribbon-mismatch", "Ribbon of the wrong type", "Farbband des falschen Typs", "Ruban du mauvais type"},
    {"com.vlcard-flipper-missing", "No card flipper for a two-sided card",
     "Kein Kartenwender für eine beidseitige Karte", "Pas de retourneur pour une carte recto verso"},
    {"com.vlcard-printer-busy", "Printer busy", "Drucker beschäftigt", "Imprimante occupée"},
};

// The card as the media pages name it (the PPD's page size label), and the
// words of the application's own pages.
const tagPAGE_TEXT kPageTexts[] = {
    {"media.om_cr80_54x85.6mm", "CR-80 Card (54 x 85.6 mm)", "CR-80-Karte (54 x 85,6 mm)",
     "Carte CR-80 (54 x 85,6 mm)"},
    {"Printer Settings", "Printer Settings", "Druckereinstellungen", "Réglages de l'imprimante"},
    {"The printer's calibration: every job of this printer is printed with it.",
     "The printer's calibration: every job of this printer is printed with it.",
     "Die Kalibrierung des Druckers: jeder Auftrag dieses Druckers wird mit ihr gedruckt.",
     "L'étalonnage de l'imprimante : chaque travail de cette imprimante est imprimé avec lui."},
};

const char* const kReasonKey = "vlcard-reason.";

// A key or text in the quotes of a strings file.
std::string Quoted(const std::string& str) {
    std::string strOut = "\"";
    for (const char ch : str) {
        if (ch == '"' || ch == '\\')
            strOut += '\\';
        if (ch == '\n')
            strOut += "\\n";
        else
            strOut += ch;
    }
    return strOut + "\"";
}

}  // namespace

std::string CPageStrings::ReasonBase(const std::string& strReason) {
    for (const char* lpSuffix : {"-error", "-warning", "-report"}) {
        const size_t nLen = strlen(lpSuffix);
        if (strReason.size() > nLen && strReason.compare(strReason.size() - nLen, nLen, lpSuffix) == 0)
            return strReason.substr(0, strReason.size() - nLen);
    }
    return strReason;
}

std::map<std::string, std::string> CPageStrings::Build(const std::vector<CCardModel>& vecModels) {
    std::map<std::string, tagTEXTS> mapTexts;
    for (const CCardModel& Model : vecModels)
        for (const auto& Language : Model.Texts())
            for (const auto& Text : Language.second)
                mapTexts[Language.first].insert(Text);
    for (const tagPAGE_TEXT& Reason : kReasonTexts) {
        const std::string strKey = std::string(kReasonKey) + Reason.lpKey;
        mapTexts["en"][strKey] = Reason.lpEnglish;
        mapTexts["de"][strKey] = Reason.lpGerman;
        mapTexts["fr"][strKey] = Reason.lpFrench;
    }
    for (const tagPAGE_TEXT& Text : kPageTexts) {
        mapTexts["en"][Text.lpKey] = Text.lpEnglish;
        mapTexts["de"][Text.lpKey] = Text.lpGerman;
        mapTexts["fr"][Text.lpKey] = Text.lpFrench;
    }
    std::map<std::string, std::string> mapFiles;
    for (const auto& Language : mapTexts) {
        std::string& strFile = mapFiles[Language.first];
        for (const auto& Text : Language.second)
            strFile += Quoted(Text.first) + " = " + Quoted(Text.second) + ";\n";
    }
    return mapFiles;
}

void CPageStrings::Install(pappl_system_t* lpSystem, const std::vector<CCardModel>& vecModels) {
    static std::map<std::string, std::string> s_mapFiles;
    s_mapFiles = Build(vecModels);
    for (const auto& File : s_mapFiles)
        papplSystemAddStringsData(lpSystem, ("/vlcard/" + File.first + ".strings").c_str(), File.first.c_str(),
                                  File.second.c_str());
}

std::string CPageStrings::ReasonText(pappl_client_t* lpClient, const std::string& strReason) {
    const std::string strKey = kReasonKey + ReasonBase(strReason);
    const char* lpText = papplClientGetLocString(lpClient, strKey.c_str());
    return lpText && strKey != lpText ? lpText : strReason;
}
