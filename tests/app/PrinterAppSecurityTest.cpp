// The printer application against a local user who is not an
// administrator: every administrative operation over IPP and the web forms
// is refused, printing stays open; an administrator's are taken. Documents
// the application must not decode (a picture too large, a damaged one, an
// upload above the limit) end as aborted jobs with a reason, and the next
// job prints. file: devices only when the server allows them. Device
// listings without avahi, start-up errors one a line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CScratchDir.h"
#include "CardDocuments.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

const std::string kIpp = VL_APP_TEST_DIR "/ipp/";
const std::string kLeakSuppressions = VL_APP_TEST_DIR "/lsan.supp";
constexpr tagPAGE_COLOURS kRedBlue = {{220, 40, 30}, {30, 40, 200}};

// A command run as the unprivileged user nobody.
std::vector<std::string> AsNobody(std::vector<std::string> vecArgs) {
    vecArgs.insert(vecArgs.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return vecArgs;
}

// The HTTP status curl saw for a web page (000 when it could not connect).
std::string WebStatus(const std::vector<std::string>& vecPrefix, const std::vector<std::string>& vecCurl) {
    std::vector<std::string> vecArgs = vecPrefix;
    vecArgs.insert(vecArgs.end(), {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Host: localhost"});
    vecArgs.insert(vecArgs.end(), vecCurl.begin(), vecCurl.end());
    return VlRunCommand(vecArgs).strOutput;
}

// A user made for one test and removed after it, with a password.
class CTempUser {
public:
    CTempUser(const std::string& strName, const std::string& strGroups) : m_strName(strName) {
        std::vector<std::string> vecArgs = {"useradd", "-M", "-N", "-g", "nogroup", "-s", "/usr/sbin/nologin"};
        if (!strGroups.empty())
            vecArgs.insert(vecArgs.end(), {"-G", strGroups});
        vecArgs.push_back(strName);
        m_bMade = VlRunCommand(vecArgs).nExit == 0 &&
                  VlRunCommand({"sh", "-c", "echo '" + strName + ":" + Password() + "' | chpasswd"}).nExit == 0;
    }
    ~CTempUser() {
        if (m_bMade)
            VlRunCommand({"userdel", m_strName});
    }
    bool Made() const { return m_bMade; }
    std::string Password() const { return "Pw-" + m_strName; }
    std::string Credentials() const { return m_strName + ":" + Password(); }

private:
    std::string m_strName;
    bool m_bMade = false;
};

class CAppSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, geteuid()) << "runs as root: it acts as nobody and makes users";
        // nobody reaches the state folder: only the socket's own mode keeps it out.
        ASSERT_EQ(0, mkdir((m_Dir.Path() + "/state").c_str(), 0755));
        std::string strError;
        ASSERT_TRUE(m_Printer.Start(VL_VPRINTER_RUNNER, m_Dir.Path() + "/out", {}, &strError)) << strError;
        ASSERT_TRUE(m_App.Start(VL_PRINTER_APP, m_Dir.Path() + "/state", VL_PPD_DIR, VL_FILTER, "", &strError,
                                kLeakSuppressions))
            << strError;
        tagIPPTOOL_RUN Create =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", "card"}, {"driver", "vlc50"}, {"device", m_Printer.Uri()}});
        ASSERT_EQ(0, Create.nExit) << Create.strOutput;
    }

    // Submits a document to the printer and waits for the end of its job.
    tagIPPTOOL_RUN Print(const std::string& strFile, const std::string& strFormat, tagIPPTOOL_RUN* lpSubmit = nullptr) {
        tagIPPTOOL_RUN Submit = CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "submit.test",
                                                    {{"file", strFile},
                                                     {"format", strFormat},
                                                     {"sides", "one-sided"},
                                                     {"colormode", "color"},
                                                     {"ribbon", "YMCKO"},
                                                     {"cardtype", "0"}});
        if (lpSubmit)
            *lpSubmit = Submit;
        const std::string strJob = Submit.mapValues.count("job-id") ? Submit.mapValues["job-id"] : "";
        if (strJob.empty())
            return Submit;
        return CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "wait-job.test", {{"job", strJob}});
    }

    void ExpectNextJobPrints() {
        const std::string strPng = m_Dir.Path() + "/good.png";
        ASSERT_TRUE(VlWriteCardPng(strPng, kRedBlue));
        tagIPPTOOL_RUN Run = Print(strPng, "image/png");
        EXPECT_EQ("completed", Run.mapValues["job-state"]) << Run.strOutput;
    }

    CScratchDir m_Dir{"vlapp-sec-", 0755};
    CListeningPrinter m_Printer;
    CAppServer m_App;
};

}  // namespace

TEST_F(CAppSecurityTest, AdministrationIsRefusedToLocalUsers) {
    // Over IPP on the port: every administrative operation wants a login.
    const std::string strPrinter = m_App.PrinterUri("card");
    for (const std::string& strUri : {m_App.PublicSystemUri()}) {
        const tagCOMMAND_RESULT Printer =
            VlRunCommand(AsNobody({"ipptool", "-t", "-d", "printer=" + strPrinter, "-d",
                                   "status=client-error-not-authenticated", strPrinter, kIpp + "admin-ops.test"}));
        EXPECT_EQ(0, Printer.nExit) << Printer.strOutput;
        const tagCOMMAND_RESULT System = VlRunCommand(AsNobody(
            {"ipptool", "-t", "-d", "status=client-error-not-authenticated", strUri, kIpp + "system-ops.test"}));
        EXPECT_EQ(0, System.nExit) << System.strOutput;
    }
    // The local sockets are the server's user's alone: nobody cannot connect.
    struct stat St;
    ASSERT_EQ(0, stat(m_App.AdminSocket().c_str(), &St));
    EXPECT_EQ(0u, St.st_mode & 077) << std::oct << St.st_mode;
    const tagCOMMAND_RESULT Socket = VlRunCommand(
        AsNobody({"ipptool", "-t", "-d", "status=successful-ok", m_App.SystemUri(), kIpp + "system-ops.test"}));
    EXPECT_NE(0, Socket.nExit) << Socket.strOutput;

    // The web forms and the log ask for a login too; the status pages do not.
    const std::string strBase = "http://127.0.0.1:" + std::to_string(m_App.Port());
    const std::vector<std::string> vecNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    for (const char* lpPage : {"/addprinter", "/logs", "/card/delete", "/card/config", "/card/printing", "/card/media"})
        EXPECT_EQ("401", WebStatus(vecNobody, {strBase + lpPage})) << lpPage;
    EXPECT_EQ("401", WebStatus(vecNobody, {"-d", "printer_name=x&driver_name=vlc50&device_uri=socket://127.0.0.1:9",
                                           strBase + "/addprinter"}));
    EXPECT_EQ("200", WebStatus(vecNobody, {strBase + "/"}));

    // Printing and following the job stay open, and the printer was not touched.
    ExpectNextJobPrints();
    tagIPPTOOL_RUN Attrs = CAppServer::Ipptool(strPrinter, kIpp + "printer-attributes.test", {});
    EXPECT_EQ("idle", Attrs.mapValues["printer-state"]) << Attrs.strOutput;
}

TEST_F(CAppSecurityTest, AdministratorsLogIn) {
    // An administrator through the local socket, the server's own user's.
    const std::string strPrinter = m_App.PrinterUri("card");
    tagIPPTOOL_RUN Local = CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                               {{"name", "second"}, {"driver", "vlc10"}, {"device", m_Printer.Uri()}});
    EXPECT_EQ(0, Local.nExit) << Local.strOutput;

    // Over the port with a password: a member of lpadmin, a user who is not.
    const std::string strStem = "vlapp" + std::to_string(getpid() % 100000);
    CTempUser Admin(strStem + "a", "lpadmin"), User(strStem + "u", "");
    ASSERT_TRUE(Admin.Made() && User.Made()) << "useradd/chpasswd failed";
    auto WithUser = [](const std::string& strUri, const std::string& strCredentials) {
        return "ipp://" + strCredentials + "@" + strUri.substr(6);
    };
    const std::string strBase = "http://127.0.0.1:" + std::to_string(m_App.Port());
    EXPECT_EQ("403", WebStatus({}, {"-u", User.Credentials(), strBase + "/logs"}));
    EXPECT_EQ("401", WebStatus({}, {"-u", Admin.Credentials() + "x", strBase + "/logs"}));
    EXPECT_EQ("200", WebStatus({}, {"-u", Admin.Credentials(), strBase + "/logs"}));
    tagIPPTOOL_RUN Refused = CAppServer::Ipptool(WithUser(strPrinter, User.Credentials()), kIpp + "admin-ops.test",
                                                 {{"printer", strPrinter}, {"status", "client-error-forbidden"}});
    EXPECT_EQ(0, Refused.nExit) << Refused.strOutput;
    tagIPPTOOL_RUN Taken = CAppServer::Ipptool(WithUser(strPrinter, Admin.Credentials()), kIpp + "admin-ops.test",
                                               {{"printer", strPrinter}, {"status", "successful-ok"}});
    EXPECT_EQ(0, Taken.nExit) << Taken.strOutput;
}

// A PNG whose header declares nWidth x nHeight pixels, with no image data.
std::vector<uint8_t> PngHeader(uint32_t nWidth, uint32_t nHeight) {
    std::vector<uint8_t> vec = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const uint32_t n : {nWidth, nHeight})
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            vec.push_back(static_cast<uint8_t>(n >> nShift));
    vec.insert(vec.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});  // RGB, 8 bits; a CRC
    return vec;
}

// A JPEG whose frame header declares nWidth x nHeight pixels.
std::vector<uint8_t> JpegHeader(uint16_t nWidth, uint16_t nHeight) {
    return {0xFF,
            0xD8,
            0xFF,
            0xC0,
            0,
            11,
            8,
            static_cast<uint8_t>(nHeight >> 8),
            static_cast<uint8_t>(nHeight),
            static_cast<uint8_t>(nWidth >> 8),
            static_cast<uint8_t>(nWidth),
            1,
            1,
            0x11,
            0,
            0xFF,
            0xD9};
}

TEST_F(CAppSecurityTest, PicturesAreBoundedBeforeTheyAreDecoded) {
    auto Bytes = [](const std::string& str) { return std::vector<uint8_t>(str.begin(), str.end()); };
    std::vector<uint8_t> vecCut;
    {
        const std::string strGood = m_Dir.Path() + "/whole.png";
        ASSERT_TRUE(VlWriteCardPng(strGood, kRedBlue));
        std::ifstream In(strGood, std::ios::binary);
        vecCut.assign(std::istreambuf_iterator<char>(In), {});
        vecCut.resize(vecCut.size() / 2);
    }
    const std::string strTooLarge = "The picture is 20000 x 20000 pixels; at most 8192 x 8192 are printed.";
    struct tagCASE {
        const char* lpName;
        std::vector<uint8_t> vecBytes;
        const char* lpFormat;
        std::string strMessage;  // the start of the job's message
    };
    const tagCASE aCases[] = {
        {"huge.png", PngHeader(20000, 20000), "image/png", strTooLarge},
        {"wide.png", PngHeader(8193, 10), "image/png", "The picture is 8193 x 10 pixels"},
        {"huge.jpg", JpegHeader(20000, 20000), "image/jpeg", strTooLarge},
        {"cut.png", vecCut, "image/png", "The PNG picture is damaged"},
        {"header.png", PngHeader(640, 1000), "image/png", "The PNG picture is damaged"},
        {"damaged.pdf", Bytes("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0"), "application/pdf",
         "The PDF document could not be rendered."},
        // A page of 200 x 200 inches: 60000 pixels a side at 300 dpi.
        {"huge.pdf",
         Bytes("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >> endobj\n"
               "trailer << /Root 1 0 R >>\n%%EOF\n"),
         "application/pdf", "A page of the PDF document is too large at the card's resolution. The picture is 60000"},
        // PAPPL finds the type of an untyped document: still the application's reader.
        {"untyped", PngHeader(20000, 20000), "application/octet-stream", strTooLarge},
    };
    for (const tagCASE& Case : aCases) {
        tagIPPTOOL_RUN Run = Print(m_Dir.Write(Case.lpName, Case.vecBytes), Case.lpFormat);
        EXPECT_EQ("aborted", Run.mapValues["job-state"]) << Case.lpName << "\n" << Run.strOutput;
        EXPECT_EQ(0u, Run.mapValues["job-state-message"].find(Case.strMessage)) << Case.lpName << "\n" << Run.strOutput;
    }
    ExpectNextJobPrints();
}

TEST_F(CAppSecurityTest, UploadsAreBounded) {
    // 300 MB: a PNG signature and a hole; sent in chunks, so the server
    // learns its size only while it spools it.
    const std::string strBig = m_Dir.Write("big.png", PngHeader(640, 1000));
    ASSERT_EQ(0, truncate(strBig.c_str(), 300ll << 20));
    tagIPPTOOL_RUN Submit;
    tagIPPTOOL_RUN Run = Print(strBig, "image/png", &Submit);
    EXPECT_NE(0, Submit.nExit) << Submit.strOutput;
    EXPECT_NE(std::string::npos, Submit.strOutput.find("File too large")) << Submit.strOutput;
    // Nothing above the limit stays in the spool.
    const tagCOMMAND_RESULT Spool =
        VlRunCommand({"find", m_Dir.Path() + "/state/spool", "-type", "f", "-size", "+65536k"});
    EXPECT_EQ("", Spool.strOutput);
    ExpectNextJobPrints();
}

TEST_F(CAppSecurityTest, FileDevicesOnlyWhenAllowed) {
    // A folder: PAPPL writes each job into it as <job>.prn.
    const std::string strTarget = "file://" + m_Dir.Path();
    tagIPPTOOL_RUN Refused = CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                                 {{"name", "tofile"}, {"driver", "vlc50"}, {"device", strTarget}});
    EXPECT_NE(0, Refused.nExit) << Refused.strOutput;
    const std::string strLog = ReadFileText(m_Dir.Path() + "/state/vlcard-printer-app.log");
    EXPECT_NE(std::string::npos, strLog.find("file: devices are disabled")) << strLog;

    CAppServer Allowing;
    std::string strError;
    ASSERT_EQ(0, mkdir((m_Dir.Path() + "/state2").c_str(), 0700));
    ASSERT_TRUE(Allowing.Start(VL_PRINTER_APP, m_Dir.Path() + "/state2", VL_PPD_DIR, VL_FILTER, "", &strError,
                               kLeakSuppressions, {"file-devices=yes"}))
        << strError;
    tagIPPTOOL_RUN Taken = CAppServer::Ipptool(Allowing.SystemUri(), kIpp + "create-printer.test",
                                               {{"name", "tofile"}, {"driver", "vlc50"}, {"device", strTarget}});
    EXPECT_EQ(0, Taken.nExit) << Taken.strOutput;
}

// Without avahi-daemon (as in CI), the add-printer page and the devices
// command list devices without DNS-SD instead of aborting in avahi.
TEST_F(CAppSecurityTest, DeviceListingsWithoutAvahi) {
    if (access("/run/avahi-daemon/socket", F_OK) == 0)
        GTEST_SKIP() << "avahi-daemon is running here";
    const std::string strPage = VlRunCommand({"curl", "-s", "--unix-socket", m_App.AdminSocket(), "-H",
                                              "Host: localhost", "http://localhost/addprinter"})
                                    .strOutput;
    EXPECT_NE(std::string::npos, strPage.find("socket")) << strPage;
    // The server is still there and prints.
    ExpectNextJobPrints();

    const tagCOMMAND_RESULT Devices =
        VlRunCommand({"env", std::string("VLCARD_PPD_DIR=") + VL_PPD_DIR, VL_PRINTER_APP, "devices"});
    EXPECT_EQ(0, Devices.nExit) << Devices.strOutput;
    EXPECT_NE(std::string::npos, Devices.strOutput.find("Network discovery (DNS-SD) is unavailable"))
        << Devices.strOutput;
}

// Start-up errors of the commands come one a line.
TEST(AppCommandTest, StartupErrorsOneALine) {
    const tagCOMMAND_RESULT Run =
        VlRunCommand({"env", "VLCARD_PPD_DIR=/nonexistent/vlcard-ppds", VL_PRINTER_APP, "status"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_EQ("vlcard-printer-app: cannot read the PPD folder /nonexistent/vlcard-ppds: No such file or directory\n"
              "vlcard-printer-app: no printer models in /nonexistent/vlcard-ppds\n",
              Run.strOutput);
}
