// Test helper: the virtual card printer listening on a TCP port of
// 127.0.0.1 that the system picks, as a child process stopped by its pid.
#ifndef VL_TESTS_SUPPORT_CLISTENINGPRINTER_H
#define VL_TESTS_SUPPORT_CLISTENINGPRINTER_H

#include <sys/types.h>

#include <string>
#include <vector>

class CListeningPrinter {
public:
    CListeningPrinter() = default;
    ~CListeningPrinter() { Stop(); }
    CListeningPrinter(const CListeningPrinter&) = delete;
    CListeningPrinter& operator=(const CListeningPrinter&) = delete;

    // Runs `strRunner --listen strListen --out strOutDir vecOptions...` and
    // reads the port from its first line, which must name strHost. False
    // with what it printed when it did not start within 10 seconds.
    bool Start(const std::string& strRunner, const std::string& strOutDir, const std::vector<std::string>& vecOptions,
               std::string* lpError, const std::string& strListen = "127.0.0.1:0",
               const std::string& strHost = "127.0.0.1");

    // SIGTERM by process id, SIGKILL after 10 seconds. The exit status, or
    // -1 when it had to be killed or was not running. Safe to call twice.
    int Stop();

    int Port() const { return m_nPort; }
    // The printer's process id while it runs, else -1.
    pid_t Pid() const { return m_nPid; }
    // "socket://127.0.0.1:PORT"
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(m_nPort); }

private:
    pid_t m_nPid = -1;
    int m_nPort = 0;
};

#endif  // VL_TESTS_SUPPORT_CLISTENINGPRINTER_H
