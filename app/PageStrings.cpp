// Strings files for PAPPL, made from the PPDs and the reasons' words, and
// the lookup that gives PAPPL's own pages the reasons' words.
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
// texts (for its home page) speak of ink and paper. "other" stands on
// PAPPL's pages for every reason IPP has no keyword for (the printer's own,
// which the pages then name one by one).
const tagPAGE_TEXT kReasonTexts[] = {
    {"marker-supply-empty", "Out of ribbon", "Farbband verbraucht", "Ruban épuisé"},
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
    {"other", "Printer alert", "Druckermeldung", "Alerte de l'imprimante"},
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
// The prefix of the keys PAPPL's pages look a reason's text up by.
const char* const kPapplReasonKey = "printer-state-reasons.";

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

std::string CPageStrings::ReasonKey(const std::string& strBase) {
    return kReasonKey + strBase;
}

std::vector<std::string> CPageStrings::ReasonBases() {
    std::vector<std::string> vecBases;
    for (const tagPAGE_TEXT& Reason : kReasonTexts)
        vecBases.push_back(Reason.lpKey);
    return vecBases;
}

std::map<std::string, std::string> CPageStrings::Build(const std::vector<CCardModel>& vecModels) {
    std::map<std::string, tagTEXTS> mapTexts;
    for (const CCardModel& Model : vecModels)
        for (const auto& Language : Model.Texts())
            for (const auto& Text : Language.second)
                mapTexts[Language.first].insert(Text);
    for (const tagPAGE_TEXT& Reason : kReasonTexts) {
        const std::string strKey = ReasonKey(Reason.lpKey);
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
    const std::string strKey = ReasonKey(ReasonBase(strReason));
    const char* lpText = papplClientGetLocString(lpClient, strKey.c_str());
    return lpText && strKey != lpText ? lpText : strReason;
}

// PAPPL's home and printer pages name a reason by the text of
// "printer-state-reasons.<keyword>", and PAPPL loads its own texts (ink,
// paper) before any application's, keeping the first text of every key.
// The library calls this function through its symbol table, so the
// application's definition takes the place of the library's: it is the
// library's lookup (the client's localization, then the key) with the card
// printer's words for a reason tried first.
extern "C" const char* papplClientGetLocString(pappl_client_t* lpClient, const char* lpKey) {
    // No key (a page without a footer, say) has no text.
    if (!lpClient || !lpKey)
        return nullptr;
    pappl_loc_t* lpLoc = papplClientGetLoc(lpClient);
    const size_t nPrefix = strlen(kPapplReasonKey);
    if (strncmp(lpKey, kPapplReasonKey, nPrefix) == 0) {
        const std::string strOwn = CPageStrings::ReasonKey(lpKey + nPrefix);
        // Without a text the lookup hands back its key: strOwn's, not kept.
        const char* lpText = papplLocGetString(lpLoc, strOwn.c_str());
        if (lpText && strOwn != lpText)
            return lpText;
    }
    return papplLocGetString(lpLoc, lpKey);
}
