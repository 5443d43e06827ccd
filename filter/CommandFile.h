// CCommandFile: what a document sent to the command filter asks for. A CUPS
// command file (first line "#CUPS-COMMAND") holds one command a line, its
// first word the command, with comment lines ("#") and blank lines between.
// A banner file (first line "#PDF-BANNER" or "#CUPS-BANNER") is how CUPS
// prints its test page: the test page banner asks for the test card.
#ifndef VL_FILTER_COMMANDFILE_H
#define VL_FILTER_COMMANDFILE_H

#include <string>
#include <vector>

class CCommandFile {
public:
    enum EKind {
        KIND_COMMANDS,   // a command file; Commands() lists its commands
        KIND_TEST_PAGE,  // CUPS's test page banner: one PrintSelfTestPage
        KIND_BANNER,     // another banner page (job sheets), which a card printer does not print
        KIND_UNKNOWN,    // neither
    };

    // The largest document read: a command file is a few lines.
    static constexpr size_t kMaxBytes = 64 * 1024;

    // Reads strText (at most kMaxBytes; a longer text is KIND_UNKNOWN).
    explicit CCommandFile(const std::string& strText);

    EKind Kind() const { return m_nKind; }
    // The commands in order, each the first word of its line.
    const std::vector<std::string>& Commands() const { return m_vecCommands; }

private:
    EKind m_nKind = KIND_UNKNOWN;
    std::vector<std::string> m_vecCommands;
};

#endif  // VL_FILTER_COMMANDFILE_H
