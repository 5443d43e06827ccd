// Who may administer the printer application. Printing and reading status
// are open to every client; adding, deleting and changing printers, the
// system's settings, shutdown and the logs need a user of the
// administrators' group, who logs in with HTTP Basic over PAM, as with the
// spooler. PAPPL serves its local socket without asking: the socket is
// kept to the server's own user (and root) instead.
#ifndef VL_APP_ADMINAUTH_H
#define VL_APP_ADMINAUTH_H

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

class CAdminAuth {
public:
    // strService: the PAM service that checks passwords; strGroup: the
    // administrators' group.
    CAdminAuth(const std::string& strService, const std::string& strGroup);

    // Installs the group and the authentication callback in lpSystem.
    void Install(pappl_system_t* lpSystem);

    // Takes the world's access to the local socket at strPath away (mode
    // 0700), when it is a socket of this process's user. False when there
    // is no such socket.
    static bool ProtectSocket(const std::string& strPath);

    // The local socket PAPPL's main loop serves for lpBaseName.
    static std::string MainloopSocket(const char* lpBaseName);

    // True when strUser is a member of strGroup (as its primary group or a
    // listed member).
    static bool InGroup(const std::string& strUser, const std::string& strGroup);

    // PAPPL's authentication callback: lpGroup is the group the request
    // needs (none for printing and status).
    static http_status_t Authorize(pappl_client_t* lpClient, const char* lpGroup, gid_t nGroupId, void* lpData);

    // True for an IPP request every local user may make.
    static bool IsUserOperation(pappl_client_t* lpClient);

private:
    // The user and password of an "Authorization: Basic ..." value; false
    // when it is not one.
    static bool ParseBasic(const char* lpValue, std::string* lpUser, std::string* lpPassword);
    bool CheckPassword(const std::string& strUser, const std::string& strPassword) const;

    std::string m_strService;
    std::string m_strGroup;
};

#endif  // VL_APP_ADMINAUTH_H
