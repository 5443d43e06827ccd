// The report's room: a job record built from reserved details takes exactly
// the room of the same record added whole, so the list closes after the same
// number of records either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VpReport.h"

namespace {

const char* const kLists[] = {"card_formats", "heating_tables", "panels"};

struct tagRECORD_CASE {
    const char* lpName;
    int nParts[3];              // details in each list
    std::string strDetailText;  // a text inside every detail
};

nlohmann::ordered_json Detail(int nList, int nIndex, const std::string& strText) {
    return {{"list", nList}, {"index", nIndex}, {"text", strText}};
}

// The record as the printer builds it: the lists first, then the rest.
nlohmann::ordered_json Skeleton(uint32_t dwCard) {
    nlohmann::ordered_json jRecord;
    jRecord["card"] = dwCard;
    for (const char* lpList : kLists)
        jRecord[lpList] = nlohmann::ordered_json::array();
    return jRecord;
}

void Finish(nlohmann::ordered_json& jRecord) {
    jRecord["complete"] = true;
    jRecord["pictures"] = {"front.png", "back.png"};
}

size_t CompactSize(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
}

}  // namespace

TEST(CVpReportTest, RecordBuiltFromReservedDetailsTakesTheRoomOfTheWholeRecord) {
    const tagRECORD_CASE cases[] = {
        {"no details", {0, 0, 0}, "x"},
        {"one detail", {1, 0, 0}, "x"},
        {"several in each list", {3, 2, 4}, "panel data"},
        {"invalid UTF-8 replaced", {2, 0, 1}, std::string("bad \xC3\x28 byte")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lpName);
        // Every record of a case has the same size (card numbers of five digits).
        nlohmann::ordered_json jWhole = Skeleton(10000);
        for (int l = 0; l < 3; ++l)
            for (int i = 0; i < c.nParts[l]; ++i)
                jWhole[kLists[l]].push_back(Detail(l, i, c.strDetailText));
        Finish(jWhole);
        const size_t nRecord = CompactSize(jWhole);
        const size_t nFit = CVpReport::kListBytes[CVpReport::JOBS] / nRecord;

        CVpReport built, whole;
        for (uint32_t dwCard = 10000; dwCard < 10000 + nFit + 3; ++dwCard) {
            nlohmann::ordered_json jRecord = Skeleton(dwCard);
            for (int l = 0; l < 3; ++l)
                for (int i = 0; i < c.nParts[l]; ++i) {
                    const nlohmann::ordered_json jDetail = Detail(l, i, c.strDetailText);
                    if (built.Reserve(CVpReport::JOBS, jDetail))
                        jRecord[kLists[l]].push_back(jDetail);
                }
            Finish(jRecord);
            whole.Add(CVpReport::JOBS, jRecord);
            built.AddBuilt(CVpReport::JOBS, std::move(jRecord), {kLists[0], kLists[1], kLists[2]});
        }
        EXPECT_EQ(whole.Json()["jobs"].size(), nFit);
        EXPECT_EQ(built.Json()["jobs"].size(), nFit);
        EXPECT_EQ(built.Json()["jobs"].front(), whole.Json()["jobs"].front());
        EXPECT_GE(built.Omitted(CVpReport::JOBS), 3u);
    }
}
