// The bounded job report of the virtual printer.
#include "VpReport.h"

#include <utility>
#include <vector>

namespace {

// Compact size of a piece of the report; invalid UTF-8 counts as replaced.
size_t SizeOf(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
}

}  // namespace

constexpr size_t CVpReport::kListBytes[];
const char* const CVpReport::kListNames[LIST_COUNT] = {"commands", "errors", "jobs"};

CVpReport::CVpReport() {
    // The keys in the order the report has always shown them.
    m_jReport["printer"] = nullptr;
    m_jReport["commands"] = nlohmann::ordered_json::array();
    m_jReport["jobs"] = nlohmann::ordered_json::array();
    m_jReport["errors"] = nlohmann::ordered_json::array();
}

bool CVpReport::Take(uint8_t byList, size_t nSize) {
    if (nSize <= kListBytes[byList] - m_anUsed[byList]) {
        m_anUsed[byList] += nSize;
        return true;
    }
    // An entry too large for the room left closes the list, so the entries
    // recorded are always the first ones, without gaps.
    m_anUsed[byList] = kListBytes[byList];
    ++m_adwOmitted[byList];
    return false;
}

bool CVpReport::Reserve(uint8_t byList, const nlohmann::ordered_json& jPart) {
    // Once a list is full nothing more is measured: a flood costs no more
    // than counting.
    if (m_anUsed[byList] == kListBytes[byList]) {
        ++m_adwOmitted[byList];
        return false;
    }
    return Take(byList, SizeOf(jPart));
}

bool CVpReport::Add(uint8_t byList, const nlohmann::ordered_json& jEntry) {
    if (m_anUsed[byList] == kListBytes[byList]) {
        ++m_adwOmitted[byList];
        return false;
    }
    if (!Take(byList, SizeOf(jEntry)))
        return false;
    m_jReport[kListNames[byList]].push_back(jEntry);
    return true;
}

bool CVpReport::AddBuilt(uint8_t byList, nlohmann::ordered_json&& jEntry,
                         std::initializer_list<const char*> lpPartLists) {
    if (m_anUsed[byList] == kListBytes[byList]) {
        ++m_adwOmitted[byList];
        return false;
    }
    // The parts were measured when they were reserved. What the entry adds
    // is the entry with its part arrays empty, and the commas between the
    // parts: in compact JSON an array of n parts is "[]" with the parts and
    // n - 1 commas inside.
    std::vector<nlohmann::ordered_json> vecParts;
    size_t nCommas = 0;
    for (const char* lpList : lpPartLists) {
        vecParts.emplace_back(nlohmann::ordered_json::array());
        if (!jEntry.contains(lpList))
            continue;
        nlohmann::ordered_json& jParts = jEntry[lpList];
        nCommas += jParts.empty() ? 0 : jParts.size() - 1;
        jParts.swap(vecParts.back());
    }
    const bool bFits = Take(byList, SizeOf(jEntry) + nCommas);
    size_t nPart = 0;
    for (const char* lpList : lpPartLists) {
        if (jEntry.contains(lpList))
            jEntry[lpList].swap(vecParts[nPart]);
        ++nPart;
    }
    if (!bFits)
        return false;
    m_jReport[kListNames[byList]].push_back(std::move(jEntry));
    return true;
}

void CVpReport::NoteOmitted() {
    nlohmann::ordered_json jOmitted;
    for (uint8_t i = 0; i < LIST_COUNT; ++i)
        jOmitted[kListNames[i]] = m_adwOmitted[i];
    m_jReport["omitted"] = jOmitted;
}

bool CVpReport::Write(FILE* lpFile, const std::string& strName, std::string* lpError) {
    // Paths in error texts may hold any bytes: invalid UTF-8 is replaced, never thrown on.
    const std::string strText = m_jReport.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const bool bOk = fwrite(strText.data(), 1, strText.size(), lpFile) == strText.size();
    if (fclose(lpFile) != 0 || !bOk) {
        *lpError = "cannot write " + strName;
        return false;
    }
    return true;
}
