// The job report of the virtual printer (report.json), bounded whatever the
// command stream holds: each list of the report has a share of bytes, and
// entries that no longer fit are counted instead of recorded. A flood of
// frames or random bytes thus leaves a report of a few megabytes, and the
// printer's memory stays as small.
#ifndef VL_VPRINTER_VPREPORT_H
#define VL_VPRINTER_VPREPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

class CVpReport {
public:
    // The bounded lists: "commands", "errors" and "jobs" (a job's record
    // with its card formats, heating tables and panels).
    enum : uint8_t { COMMANDS = 0, ERRORS, JOBS, LIST_COUNT };

    // Bytes of compact JSON each list may take: about 40,000 status
    // queries, 10,000 errors, and 2,000 job records.
    static constexpr size_t kListBytes[LIST_COUNT] = {4u << 20, 1u << 20, 2u << 20};

    CVpReport();
    CVpReport(const CVpReport&) = delete;
    CVpReport& operator=(const CVpReport&) = delete;

    // Appends jEntry to the list when the list still has room for it, else
    // counts it as omitted. True when it was recorded.
    bool Add(uint8_t byList, const nlohmann::ordered_json& jEntry);

    // Add for an entry built over time: the arrays of jEntry named in
    // lpPartLists hold exactly the parts Reserve took room for, so they are
    // not serialised again to measure the entry.
    bool AddBuilt(uint8_t byList, nlohmann::ordered_json&& jEntry, std::initializer_list<const char*> lpPartLists);

    // Takes room in the list for jPart, a piece of an entry built over time
    // (a detail of a job record). False (counted as omitted) when it does
    // not fit.
    bool Reserve(uint8_t byList, const nlohmann::ordered_json& jPart);

    // Entries of the list that did not fit.
    uint64_t Omitted(uint8_t byList) const { return m_adwOmitted[byList]; }

    nlohmann::ordered_json& Json() { return m_jReport; }
    const nlohmann::ordered_json& Json() const { return m_jReport; }

    // Notes the omitted counts in the report ("omitted": {"commands": N, ...}).
    void NoteOmitted();

    // Writes the report to lpFile as indented JSON and closes the file.
    // False with a message naming strName.
    bool Write(FILE* lpFile, const std::string& strName, std::string* lpError);

private:
    // Takes nSize bytes of the list's room; false, and counted, when they
    // do not fit.
    bool Take(uint8_t byList, size_t nSize);

    static const char* const kListNames[LIST_COUNT];
    nlohmann::ordered_json m_jReport;
    size_t m_anUsed[LIST_COUNT] = {};
    uint64_t m_adwOmitted[LIST_COUNT] = {};
};

#endif  // VL_VPRINTER_VPREPORT_H
