// Administration behind a login: PAM checks the password, the group the
// right to administer.
#include "AdminAuth.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// PAM's conversation: the password for every prompt that hides its answer,
// the user name for the others.
struct tagPAM_DATA {
    // Both pointers refer to the strings CheckPassword was given, which stay alive for the whole
    // conversation between its pam_start and pam_end.
    const char* lpUser;
    const char* lpPassword;
};

// Answers all nMessages prompts in one array and hands it to PAM through lppResponses. Under the
// PAM conversation contract, the modules free the array and each resp, so every answer is a
// separate strdup copy.
int Converse(int nMessages, const pam_message** lppMessages, pam_response** lppResponses, void* lpData) {
    const auto* lpPam = static_cast<const tagPAM_DATA*>(lpData);
    // calloc zeroes every entry, so a message that is not a prompt (an error or an information
    // text) gets a null resp.
    auto* lpReplies = static_cast<pam_response*>(calloc(static_cast<size_t>(nMessages), sizeof(pam_response)));
    if (!lpReplies)
        return PAM_BUF_ERR;
    for (int i = 0; i < nMessages; ++i) {
        const int nStyle = lppMessages[i]->msg_style;
        // A hidden prompt is taken to ask for the password and a shown one for the login name; any
        // other style is left unanswered.
        if (nStyle == PAM_PROMPT_ECHO_OFF)
            lpReplies[i].resp = strdup(lpPam->lpPassword);
        else if (nStyle == PAM_PROMPT_ECHO_ON)
            lpReplies[i].resp = strdup(lpPam->lpUser);
    }
    *lppResponses = lpReplies;
    return PAM_SUCCESS;
}

// What every local user may do, as with the spooler: print, follow and
// cancel jobs, read the printers' and the system's state. PAPPL asks for
// its administrators' group for some of these (the jobs' attributes).
const ipp_op_t kUserOperations[] = {
    IPP_OP_PRINT_JOB,
    IPP_OP_VALIDATE_JOB,
    IPP_OP_CREATE_JOB,
    IPP_OP_SEND_DOCUMENT,
    IPP_OP_CANCEL_JOB,
    IPP_OP_CANCEL_MY_JOBS,
    IPP_OP_CLOSE_JOB,
    IPP_OP_GET_JOB_ATTRIBUTES,
    IPP_OP_GET_JOBS,
    IPP_OP_GET_PRINTER_ATTRIBUTES,
    IPP_OP_GET_PRINTERS,
    IPP_OP_GET_SYSTEM_ATTRIBUTES,
    IPP_OP_IDENTIFY_PRINTER,
    IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS,
    IPP_OP_CREATE_JOB_SUBSCRIPTIONS,
    IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES,
    IPP_OP_GET_SUBSCRIPTIONS,
    IPP_OP_RENEW_SUBSCRIPTION,
    IPP_OP_CANCEL_SUBSCRIPTION,
    IPP_OP_GET_NOTIFICATIONS,
};

}  // namespace

CAdminAuth::CAdminAuth(const std::string& strService, const std::string& strGroup)
    : m_strService(strService), m_strGroup(strGroup) {}

// PAPPL hands the group to Authorize as lpGroup for the requests that need it. This object becomes
// the callback's lpData, so it must outlive lpSystem's use of the callback.
void CAdminAuth::Install(pappl_system_t* lpSystem) {
    papplSystemSetAdminGroup(lpSystem, m_strGroup.c_str());
    papplSystemSetAuthCallback(lpSystem, "Basic", Authorize, this);
}

// root gets a fixed path under /run; any other user gets one in TMPDIR (an empty TMPDIR counts as
// unset) with the uid appended. For example, base "app", uid 1000 and no TMPDIR give
// "/tmp/app1000.sock".
std::string CAdminAuth::MainloopSocket(const char* lpBaseName) {
    if (getuid() == 0)
        return std::string("/run/") + lpBaseName + ".sock";
    const char* lpTmp = getenv("TMPDIR");
    return std::string(lpTmp && *lpTmp ? lpTmp : "/tmp") + "/" + lpBaseName + std::to_string(getuid()) + ".sock";
}

bool CAdminAuth::ProtectSocket(const std::string& strPath) {
    struct stat St;
    // lstat does not follow a symbolic link, so a link placed at strPath fails the socket test. A
    // socket owned by another effective user is left alone and reported false.
    if (lstat(strPath.c_str(), &St) != 0 || !S_ISSOCK(St.st_mode) || St.st_uid != geteuid())
        return false;
    return chmod(strPath.c_str(), S_IRWXU) == 0;
}

// Both lookups use caller-owned buffers of 16 and 64 KiB. An entry that does not fit makes
// getpwnam_r or getgrnam_r fail, and the user then counts as no member. The gid test is needed
// because the member list need not name users whose primary group this is.
bool CAdminAuth::InGroup(const std::string& strUser, const std::string& strGroup) {
    passwd Pw, *lpPw = nullptr;
    group Gr, *lpGr = nullptr;
    std::vector<char> vecPw(16384), vecGr(65536);
    if (getpwnam_r(strUser.c_str(), &Pw, vecPw.data(), vecPw.size(), &lpPw) != 0 || !lpPw)
        return false;
    if (getgrnam_r(strGroup.c_str(), &Gr, vecGr.data(), vecGr.size(), &lpGr) != 0 || !lpGr)
        return false;
    if (lpPw->pw_gid == lpGr->gr_gid)
        return true;
    // gr_mem is a null-terminated list; the lpp test also covers a null list.
    for (char** lpp = lpGr->gr_mem; lpp && *lpp; ++lpp)
        if (strUser == *lpp)
            return true;
    return false;
}

bool CAdminAuth::IsUserOperation(pappl_client_t* lpClient) {
    // A web page has no operation: its forms are the administrator's.
    const ipp_op_t nOp = papplClientGetOperation(lpClient);
    // Only a POST carrying an IPP request can be a user operation. Anything else needs the group
    // whenever PAPPL names one, and the operation is then matched linearly against
    // kUserOperations.
    if (papplClientGetMethod(lpClient) != HTTP_STATE_POST || !papplClientGetRequest(lpClient))
        return false;
    for (const ipp_op_t nUserOp : kUserOperations)
        if (nOp == nUserOp)
            return true;
    return false;
}

// The decoded text is split at its first colon, so "user:pa:ss" gives user "user" and password
// "pa:ss": a password may hold colons, a user name cannot.
bool CAdminAuth::ParseBasic(const char* lpValue, std::string* lpUser, std::string* lpPassword) {
    if (!lpValue || strncmp(lpValue, "Basic ", 6) != 0)
        return false;
    char szDecoded[512];
    // On input, nLen is the most the decoder may write, one byte short of the buffer so the
    // terminator fits at szDecoded[nLen]; on output, it is the decoded length.
    int nLen = static_cast<int>(sizeof(szDecoded) - 1);
    lpValue += 6;
    while (*lpValue == ' ')
        ++lpValue;
    // Encoded text of 512 characters or more is refused before decoding.
    if (strlen(lpValue) >= sizeof(szDecoded) || !httpDecode64_2(szDecoded, &nLen, lpValue) || nLen <= 0)
        return false;
    szDecoded[nLen] = '\0';
    const char* lpColon = strchr(szDecoded, ':');
    // An empty user name (":secret") is refused.
    if (!lpColon || lpColon == szDecoded)
        return false;
    lpUser->assign(szDecoded, static_cast<size_t>(lpColon - szDecoded));
    lpPassword->assign(lpColon + 1);
    // Wipes the decoded copy on the stack; lpPassword still holds the password for CheckPassword.
    memset(szDecoded, 0, sizeof(szDecoded));
    return true;
}

// Authentication and then account management: an expired or locked account fails in pam_acct_mgmt
// even with the right password. PAM_SILENT keeps the modules from printing messages.
bool CAdminAuth::CheckPassword(const std::string& strUser, const std::string& strPassword) const {
    tagPAM_DATA Data = {strUser.c_str(), strPassword.c_str()};
    const pam_conv Conv = {Converse, &Data};
    pam_handle_t* lpPam = nullptr;
    if (pam_start(m_strService.c_str(), strUser.c_str(), &Conv, &lpPam) != PAM_SUCCESS)
        return false;
    int nResult = pam_authenticate(lpPam, PAM_SILENT);
    if (nResult == PAM_SUCCESS)
        nResult = pam_acct_mgmt(lpPam, PAM_SILENT);
    // pam_end receives the last result so the modules can see how the transaction ended.
    pam_end(lpPam, nResult);
    return nResult == PAM_SUCCESS;
}

// The steps run in order: no group needed, then credentials present, then password, then
// membership. Each failure stops the request, and HTTP_STATUS_CONTINUE lets PAPPL carry on.
// nGroupId is unused because InGroup looks the group up again by name.
http_status_t CAdminAuth::Authorize(pappl_client_t* lpClient, const char* lpGroup, gid_t, void* lpData) {
    const auto* lpAuth = static_cast<const CAdminAuth*>(lpData);
    // Printing and status: PAPPL names no group for printing unless the
    // administrator has set a print group.
    if (!lpGroup || !*lpGroup || IsUserOperation(lpClient))
        return HTTP_STATUS_CONTINUE;
    std::string strUser, strPassword;
    // A missing header, or one that is not Basic, gives 401, which makes the client ask for a
    // login.
    if (!ParseBasic(httpGetField(papplClientGetHTTP(lpClient), HTTP_FIELD_AUTHORIZATION), &strUser, &strPassword))
        return HTTP_STATUS_UNAUTHORIZED;
    if (!lpAuth->CheckPassword(strUser, strPassword)) {
        papplLogClient(lpClient, PAPPL_LOGLEVEL_WARN, "Authentication of \"%s\" failed.", strUser.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    // 403 rather than 401: the password was right, so logging in again would not help.
    if (!InGroup(strUser, lpGroup)) {
        papplLogClient(lpClient, PAPPL_LOGLEVEL_WARN, "\"%s\" is not in the group \"%s\".", strUser.c_str(), lpGroup);
        return HTTP_STATUS_FORBIDDEN;
    }
    // The verified name becomes the client's user name for the rest of the request.
    papplClientSetUsername(lpClient, strUser.c_str());
    return HTTP_STATUS_CONTINUE;
}
