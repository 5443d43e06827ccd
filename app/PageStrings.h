// The words of the web pages in English, German and French, through PAPPL's
// strings localisation: the labels of the models' options and of their
// choices as the PPDs have them (the PPDs' own translations), and the
// printer's state reasons as a card printer has them (a ribbon, not ink;
// cards, not paper), also on PAPPL's own home and printer pages.
#ifndef VL_APP_PAGESTRINGS_H
#define VL_APP_PAGESTRINGS_H

#include <pappl/pappl.h>

#include <map>
#include <string>
#include <vector>

#include "CardModel.h"

class CPageStrings {
public:
    // Language -> the text of a PAPPL strings file ("key" = "text";).
    static std::map<std::string, std::string> Build(const std::vector<CCardModel>& vecModels);

    // Adds the strings of Build to lpSystem; they live as long as the process.
    static void Install(pappl_system_t* lpSystem, const std::vector<CCardModel>& vecModels);

    // The key of a reason's words: "vlcard-reason.media-jam" for "media-jam".
    static std::string ReasonKey(const std::string& strBase);

    // The reason bases (keywords without -error...) that have words.
    static std::vector<std::string> ReasonBases();

    // The base of a reason keyword without its -error, -warning or -report.
    static std::string ReasonBase(const std::string& strReason);

    // The reason in the client's language: "Card jam", or the keyword when
    // it has no text.
    static std::string ReasonText(pappl_client_t* lpClient, const std::string& strReason);
};

#endif  // VL_APP_PAGESTRINGS_H
