// The virtual card printer serving the pipes of a CFdRedirect.
#include "CVpPeer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "CFdRedirect.h"
#include "VlServePrinter.h"

// Each item is split at its first '='; an item with no '=' fails the test without being parsed,
// and the options still keep what earlier items set.
tagVP_OPTIONS VpOptions(const std::vector<std::string>& vecItems) {
    tagVP_OPTIONS Options;
    for (const std::string& strItem : vecItems) {
        const size_t nEq = strItem.find('=');
        std::string strError;
        const bool bOk = nEq != std::string::npos &&
                         VpParseOption(strItem.substr(0, nEq), strItem.substr(nEq + 1), &Options, &strError);
        EXPECT_TRUE(bOk) << strItem << ": " << strError;
    }
    return Options;
}

CVpPeer::CVpPeer(const tagVP_OPTIONS& Options) : m_Printer(Options, ""), m_fdCommand(-1), m_fdReply(-1) {}

// Joins the serving thread before closing the pipe ends, so it never reads or writes a closed
// descriptor.
CVpPeer::~CVpPeer() {
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_fdCommand >= 0)
        close(m_fdCommand);
    if (m_fdReply >= 0)
        close(m_fdReply);
}

void CVpPeer::Start(CFdRedirect* lpRedirect) {
    m_fdCommand = lpRedirect->TakeCommandReadFd();
    m_fdReply = lpRedirect->TakeReplyWriteFd();
    // Both ends are taken before the thread starts, so Serve sees valid descriptors.
    m_Thread = std::thread([this] { Serve(); });
}

void CVpPeer::Serve() {
    VlServePrinter(m_Printer, &m_fdCommand, &m_fdReply, &m_vecBytes, nullptr);
}

void CVpPeer::Join() {
    if (m_Thread.joinable())
        m_Thread.join();
    std::string strError;
    // Runs only after the serving thread has stopped; its error text is discarded.
    m_Printer.Finish(&strError);
}
