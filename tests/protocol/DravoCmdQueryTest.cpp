// Job control, card format, calibration and the queries of CDravoCmd against
// the scripted printer peer.
#include <cstring>

#include "DravoCmdFixture.h"

namespace {

// ------------------------------------------------------------ job control

struct tagJOB_CASE {
    const char* lpName;
    std::function<uint8_t(CDravoCmd&, uint64_t*)> fnCall;  // second argument: the out-value
    VecBytes vecFrame;
    VecScript vecReply;
    uint8_t byWant;
    uint64_t dwWantOut;
};

// Each row's request must equal vecFrame, and the peer sends the reply only after taking that many
// bytes. The job id goes out as 0x00, then its high byte, then its low byte, so EndJob(0xABCD)
// ends its frame with 0x00, 0xAB, 0xCD.
const tagJOB_CASE kJobCases[] = {
    {"StartJob gives the job id",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // 0xFFFF is no valid answer here, so reading 7 shows that payload bytes 1 and 2 (0x00,
         // 0x07) were taken as the id.
         uint16_t w = 0xFFFF;
         const uint8_t by = c.StartJob(&w);
         *lpdw = w;
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00},
     Reply({0x00, 0x00, 0x07}),
     32,
     7},
    {"StartJob, id high byte first",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // The reply 0x99, 0x12, 0x34, 0x56 yields 0x1234: the id comes from payload bytes 1 and
         // 2, high byte first. Byte 0 (0x99) and byte 3 play no part.
         uint16_t w = 0;
         const uint8_t by = c.StartJob(&w);
         *lpdw = w;
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00},
     Reply({0x99, 0x12, 0x34, 0x56}),
     32,
     0x1234},
    {"StartJob without payload: id 0",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // Starting at 0xFFFF shows that an empty payload makes StartJob write 0, not leave the
         // caller's value.
         uint16_t w = 0xFFFF;
         const uint8_t by = c.StartJob(&w);
         *lpdw = w;
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00},
     Reply({}),
     32,
     0},
    {"StartJob with a 2-byte payload: id 0",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // Two bytes stop one short of byte 2, so the id falls to 0 and is not read as 0x0007.
         uint16_t w = 0xFFFF;
         const uint8_t by = c.StartJob(&w);
         *lpdw = w;
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00},
     Reply({0x00, 0x07}),
     32,
     0},
    {"StartJob failing: id 0",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // The reply header announces six bytes, but only two arrive before the close. The result
         // is 34, and the id is still cleared to 0.
         uint16_t w = 0xFFFF;
         const uint8_t by = c.StartJob(&w);
         *lpdw = w;
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00},
     {Peer::Send({0xA5, 0x00, 0x06, 0, 0, 0, 0x00, 0x00}), Peer::CloseReply()},
     34,
     0},
    {"EndJob",
     [](CDravoCmd& c, uint64_t*) { return c.EndJob(7); },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00, 0x00, 0x07},
     Reply({}),
     32,
     0},
    {"EndJob with a two-byte id",
     [](CDravoCmd& c, uint64_t*) { return c.EndJob(0xABCD); },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00, 0xAB, 0xCD},
     {Peer::CloseReply()},
     39,
     0},
    {"QueryJobCompleted, id 0",
     [](CDravoCmd& c, uint64_t*) { return c.QueryJobCompleted(0); },
     {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
     Reply({0x01}),
     32,
     0},
    {"QueryJobCompleted, id 0x0102",
     [](CDravoCmd& c, uint64_t*) { return c.QueryJobCompleted(0x0102); },
     {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00, 0x01, 0x02, 0x00, 0x01},
     Reply({}),
     32,
     0},
    {"QueryJobQueuedActive counts entries",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // -1 proves the count is written. The expected 2 matches both the first payload byte and
         // the two four-byte entries after it.
         int64_t n = -1;
         const uint8_t by = c.QueryJobQueuedActive(0x0203, &n);
         *lpdw = static_cast<uint64_t>(n);
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x02, 0x03},
     Reply({0x02, 0, 0, 7, 3, 0, 0, 8, 1}),
     32,
     2},
    {"QueryJobQueuedActive without payload: 0",
     [](CDravoCmd& c, uint64_t* lpdw) {
         // An empty payload must still overwrite the -1 with 0.
         int64_t n = -1;
         const uint8_t by = c.QueryJobQueuedActive(0, &n);
         *lpdw = static_cast<uint64_t>(n);
         return by;
     },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x00, 0x00},
     Reply({}),
     32,
     0},
};

// One test walks every row of kJobCases. A row fails on a wrong result code, a wrong out-value or
// a request that differs from its frame.
TEST_F(CDravoCmdTest, JobControlFramesAndReplies) {
    for (const auto& c : kJobCases) {
        // Every row shares one test body, so the case name is attached to any failing expectation.
        SCOPED_TRACE(c.lpName);
        uint64_t dwOut = 0;
        uint8_t byRet = 0;
        // The script first takes exactly as many bytes as the expected frame holds, then plays the
        // row's reply.
        Run(Then({{Peer::Take(c.vecFrame.size())}, c.vecReply}), [&] { byRet = c.fnCall(m_Cmd, &dwOut); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(c.dwWantOut, dwOut);
        // Pieces must equal the hex dump of the single expected frame. A mismatch therefore prints
        // the bytes that were really sent.
        EXPECT_EQ(HexDumpPieces({c.vecFrame}), Pieces());
    }
}

// ------------------------------------------------------------ ResumeAllSuspendedJob

const VecBytes kQueuedFrame = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x00, 0x00};
// This frame is sent between the list query and the status query. When it is answered, the 5000 ms
// pause follows; when it fails, no pause is taken.
const VecBytes kPreResumeFrame = {0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x02};

// Resume request for one job, with the id high byte first: job 7 ends the frame with 0x00, 0x07.
VecBytes ResumeFrame(uint8_t byHi, uint8_t byLo) {
    return {0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, byHi, byLo};
}

// A job list of n entries, job ids 1..n, all in state byState.
VecBytes JobList(uint8_t byCount, uint64_t dwPresent, uint8_t byState) {
    // The count byte may exceed dwPresent, so a test can claim more entries than are sent.
    VecBytes vec = {byCount};
    for (uint64_t dw = 1; dw <= dwPresent; ++dw)
        vec.insert(vec.end(), {0x00, static_cast<uint8_t>(dw >> 8), static_cast<uint8_t>(dw), byState});
    return vec;
}

struct tagRESUME_CASE {
    const char* lpName;
    VecScript vecScript;
    std::vector<VecBytes> vecFrames;
    // Value ResumeAllSuspendedJob must return. It is 0xFFFFFFFF when the status reply has the
    // error bit.
    uint64_t dwWant;
    // Pauses the fixture records, in milliseconds, in the order they were taken.
    std::vector<uint64_t> vecPauses;
};

// Script and frames of a run that gets as far as the resume loop.
VecScript UpToLoop(const VecBytes& vecList, const VecBytes& vecStatus) {
    // Each Answer takes one exact frame, so the code must send the list query, pre-resume and
    // status in this order.
    return Then({Answer(kQueuedFrame, RspFrame(vecList)), Answer(kPreResumeFrame, RspFrame()),
                 Answer(kStatusFrame, RspFrame(vecStatus))});
}

// Expected resume frames for ids dwFirst through dwLast inclusive, in rising order. The vector is
// empty when dwFirst is greater than dwLast.
std::vector<VecBytes> Resumes(uint64_t dwFirst, uint64_t dwLast) {
    std::vector<VecBytes> vec;
    for (uint64_t dw = dwFirst; dw <= dwLast; ++dw)
        vec.push_back(ResumeFrame(static_cast<uint8_t>(dw >> 8), static_cast<uint8_t>(dw)));
    return vec;
}

// Chains one empty-payload answer per resume, in the same rising id order as Resumes.
VecScript AnswerResumes(uint64_t dwFirst, uint64_t dwLast) {
    VecScript vec;
    for (const auto& frame : Resumes(dwFirst, dwLast))
        vec = Then({vec, Answer(frame, RspFrame())});
    return vec;
}

std::vector<VecBytes> Cat(const std::vector<VecBytes>& vecA, const std::vector<VecBytes>& vecB) {
    std::vector<VecBytes> vec = vecA;
    vec.insert(vec.end(), vecB.begin(), vecB.end());
    return vec;
}

// 5 s after pre-resume, then 500 ms after each of n resumes.
std::vector<uint64_t> ResumePauses(uint64_t dwResumes) {
    std::vector<uint64_t> vec(1 + dwResumes, 500);
    vec[0] = 5000;
    return vec;
}

// Frames sent by any run that reaches the resume loop.
const std::vector<VecBytes> kUpToLoop = {kQueuedFrame, kPreResumeFrame, kStatusFrame};

// State 3 marks a job to resume: in the first row job 7 (state 3) is resumed and job 8 (state 1)
// is not. A list with count 0, or no payload, ends the run after the query with 32 and no pause.
// For 35 entries only 31 are walked, because 1 count byte plus 31 entries is 125 bytes and a 32nd
// entry would reach 129. A status reply with 0x08 in its second byte stops before the loop with
// 0xFFFFFFFF. A status reply missing its bytes stops with 63.
const tagRESUME_CASE kResumeCases[] = {
    {"one suspended of two",
     Then({UpToLoop({0x02, 0x00, 0x00, 0x07, 0x03, 0x00, 0x00, 0x08, 0x01}, {0, 0, 0}),
           Answer(ResumeFrame(0, 7), RspFrame())}),
     Cat(kUpToLoop, {ResumeFrame(0, 7)}),
     32,
     {5000, 500}},
    {"none suspended", UpToLoop({0x01, 0x00, 0x00, 0x07, 0x01}, {0, 0, 0}), kUpToLoop, 32, {5000}},
    {"empty list", Answer(kQueuedFrame, RspFrame({0x00})), {kQueuedFrame}, 32, {}},
    {"no list", Answer(kQueuedFrame, RspFrame()), {kQueuedFrame}, 32, {}},
    // The last resume's code is the result, failures inside the loop are
    // not acted on.
    {"last resume fails",
     Then({UpToLoop(JobList(3, 3, 3), {0, 0, 0}), AnswerResumes(1, 2),
           Answer(ResumeFrame(0, 3), {0x5A, 0x00, 0x03, 0, 0, 0})}),
     Cat(kUpToLoop, Resumes(1, 3)),
     33,
     {5000, 500, 500, 500}},
    {"first resume fails, second goes on",
     Then({UpToLoop(JobList(2, 2, 3), {0, 0, 0}), Answer(ResumeFrame(0, 1), {0x5A, 0x00, 0x03, 0, 0, 0}),
           Answer(ResumeFrame(0, 2), RspFrame())}),
     Cat(kUpToLoop, Resumes(1, 2)),
     32,
     {5000, 500, 500}},
    // The walk stays inside the entries that came and inside 128 bytes.
    {"count above the entries present",
     Then({UpToLoop(JobList(5, 2, 3), {0, 0, 0}), AnswerResumes(1, 2)}),
     Cat(kUpToLoop, Resumes(1, 2)),
     32,
     {5000, 500, 500}},
    {"entry cut short",
     Then({UpToLoop(JoinBytes({JobList(2, 1, 3), {0x00, 0x00, 0x02}}), {0, 0, 0}), AnswerResumes(1, 1)}),
     Cat(kUpToLoop, Resumes(1, 1)),
     32,
     {5000, 500}},
    {"35 entries, 31 kept", Then({UpToLoop(JobList(35, 35, 3), {0, 0, 0}), AnswerResumes(1, 31)}),
     Cat(kUpToLoop, Resumes(1, 31)), 32, ResumePauses(31)},
    // Stops before the loop.
    {"error bit after pre-resume", UpToLoop(JobList(1, 1, 3), {0x00, 0x08, 0x00}), kUpToLoop, 0xFFFFFFFF, {5000}},
    {"status without its bytes", UpToLoop(JobList(1, 1, 3), {0x00, 0x00}), kUpToLoop, 63, {5000}},
    {"status fails",
     Then({Answer(kQueuedFrame, RspFrame(JobList(1, 1, 3))),
           Answer(kPreResumeFrame, RspFrame()),
           {Peer::Take(kStatusFrame.size()), Peer::CloseReply()}}),
     kUpToLoop,
     39,
     {5000}},
    {"pre-resume fails",
     Then({Answer(kQueuedFrame, RspFrame(JobList(1, 1, 3))),
           {Peer::Take(kPreResumeFrame.size()), Peer::Send({0x5A, 0x00, 0x03, 0, 0, 0})}}),
     {kQueuedFrame, kPreResumeFrame},
     33,
     {}},
    {"list query fails", {Peer::Take(kQueuedFrame.size()), Peer::CloseReply()}, {kQueuedFrame}, 39, {}},
};

TEST_F(CDravoCmdTest, ResumeAllSuspendedJobWalksTheJobList) {
    for (const auto& c : kResumeCases) {
        SCOPED_TRACE(c.lpName);
        // Cleared for each case so that every row compares only its own pauses.
        m_Pauses.Clear();
        uint64_t dwRet = 0;
        Run(c.vecScript, [&] { dwRet = m_Cmd.ResumeAllSuspendedJob(); });
        EXPECT_EQ(c.dwWant, dwRet);
        EXPECT_EQ(HexDumpPieces(c.vecFrames), Pieces());
        // The whole list is compared, so an extra or missing sleep on any path fails the row.
        EXPECT_EQ(c.vecPauses, m_Pauses.Pauses());
    }
}

// ------------------------------------------------------------ card format

TEST_F(CDravoCmdTest, CardFormatFrameAndTrace) {
    // Zero-initialised, so the media type and both S colours go out as 0 in the first frame.
    tagSUBL_FORMAT_CARD fmt = {};
    fmt.wHeight = 420;
    fmt.sbYOffset = -3;
    fmt.bySensorStep = 5;
    fmt.byColorFrontM = 0x17;
    fmt.byColorBackM = 0x97;
    fmt.byPrintMode = 0x10;
    // Height 420 is 0x01A4 and goes out high byte first as 0x01, 0xA4. The offset -3 goes out as
    // its two's complement byte 0xFD.
    const VecBytes vecFrame = {0xA5, 0x00, 0x0D, 0x50, 0x81, 0x00, 0x00, 0x01,
                               0xA4, 0xFD, 0x05, 0x17, 0x97, 0x00, 0x00, 0x10};
    uint8_t byRet = 0;
    // An answered call returns 32, and the frame must match byte for byte.
    Run(Answer(vecFrame, RspFrame()), [&] { byRet = m_Cmd.ExtSublimationFormatCard(&fmt); });
    EXPECT_EQ(32, byRet);
    EXPECT_EQ(HexDumpPieces({vecFrame}), Pieces());

    // Traced whether or not a link is bound.
    CDravoCmd unbound;
    // The new media type and front S colour make the second pair of trace lines differ from the
    // first pair.
    fmt.byMediaType = 9;
    fmt.byColorFrontS = 0xAB;
    EXPECT_EQ(97, unbound.ExtSublimationFormatCard(&fmt));
    const std::string strTrace = Trace();
    const char* const kLines[] = {
        "CDravoCmd::ExtSublimationFormatCard()::byMediaType = 0, wHeight = 420, sbYOffset = -3, bySensorStep = 5,\n",
        "                                   ::byColorFrontM = 0x17, byColorBackM = 0x97, byColorFrontS = 0x00, "
        "byColorBackS = 0x00, byPrintMode = 0x10,\n",
        "CDravoCmd::ExtSublimationFormatCard()::byMediaType = 9, wHeight = 420, sbYOffset = -3, bySensorStep = 5,\n",
        "                                   ::byColorFrontM = 0x17, byColorBackM = 0x97, byColorFrontS = 0xAB, "
        "byColorBackS = 0x00, byPrintMode = 0x10,\n",
    };
    // Each search starts at the previous match, so the four lines must appear in this order. Other
    // text may sit between them.
    size_t nPos = 0;
    for (const char* lpLine : kLines) {
        SCOPED_TRACE(lpLine);
        nPos = strTrace.find(lpLine, nPos);
        // The case stops at the first missing line and prints the whole trace.
        ASSERT_NE(std::string::npos, nPos) << strTrace;
    }
}

// ------------------------------------------------------------ calibration

// Every field of one block, as independent expected values.
struct tagCALI_BLOCK {
    // Signed bytes: 0xF6 reads as -10 and 0x80 as -128.
    int8_t chH, chV;
    uint16_t wPrintLen;
    uint8_t bySensorStep;
    uint16_t wExtra1;
    uint8_t byExtra2, byExtra3;
    uint16_t wExtra4;
    uint8_t byExtra5;
    uint16_t wExtra6;
};

// A block is 14 bytes: 1+1+2+1+2+1+1+2+1+2. Multi-byte fields are high byte first, as 0x03, 0xE8
// gives 1000.
const VecBytes kCaliFirst = {0xF6, 0x0A, 0x03, 0xE8, 0x05, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
const tagCALI_BLOCK kCaliFirstWant = {-10, 10, 1000, 5, 0x1234, 0x56, 0x78, 0x9ABC, 0xDE, 0xF011};
// Edge values: 0x7F and 0x80 give 127 and -128, and 0xFF, 0xFE gives 0xFFFE.
const VecBytes kCaliSecond = {0x7F, 0x80, 0xFF, 0xFE, 0x01, 0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
const tagCALI_BLOCK kCaliSecondWant = {127, -128, 0xFFFE, 1, 0x0002, 0x03, 0x04, 0x0506, 0x07, 0x0809};
// Second block expected when the reply fills only the first: it is cleared to zero, not left at
// the 0x5A fill.
const tagCALI_BLOCK kCaliZero = {};
// The memset fill of 0x5A, read back field by field. It is expected where the call must write
// nothing; as int8 it is 90.
const tagCALI_BLOCK kCaliUntouched = {0x5A, 0x5A, 0x5A5A, 0x5A, 0x5A5A, 0x5A, 0x5A, 0x5A5A, 0x5A, 0x5A5A};

void ExpectBlock(const tagCALI_BLOCK& want, int8_t chH, int8_t chV, uint16_t wPrintLen, uint8_t bySensorStep,
                 uint16_t wExtra1, uint8_t byExtra2, uint8_t byExtra3, uint16_t wExtra4, uint8_t byExtra5,
                 uint16_t wExtra6) {
    EXPECT_EQ(want.chH, chH);
    EXPECT_EQ(want.chV, chV);
    EXPECT_EQ(want.wPrintLen, wPrintLen);
    EXPECT_EQ(want.bySensorStep, bySensorStep);
    EXPECT_EQ(want.wExtra1, wExtra1);
    EXPECT_EQ(want.byExtra2, byExtra2);
    EXPECT_EQ(want.byExtra3, byExtra3);
    EXPECT_EQ(want.wExtra4, wExtra4);
    EXPECT_EQ(want.byExtra5, byExtra5);
    EXPECT_EQ(want.wExtra6, wExtra6);
}

struct tagCALI_CASE {
    const char* lpName;
    VecScript vecReply;
    uint8_t byWant;
    tagCALI_BLOCK first;
    tagCALI_BLOCK second;
};

// Both blocks are filled only at 28 bytes. 14, 20 and 29 bytes fill the first block and zero the
// second, while 13 bytes is refused with 34. An empty payload returns 32 but writes nothing. A
// header announcing 0x11 bytes followed by only two, then a close, is cut short: the result is 34
// and the struct is untouched.
const tagCALI_CASE kCaliCases[] = {
    {"14 bytes: first block", Reply(kCaliFirst), 32, kCaliFirstWant, kCaliZero},
    {"28 bytes: both blocks", Reply(JoinBytes({kCaliFirst, kCaliSecond})), 32, kCaliFirstWant, kCaliSecondWant},
    {"20 bytes: first block", Reply(JoinBytes({kCaliFirst, VecBytes(6, 0x33)})), 32, kCaliFirstWant, kCaliZero},
    {"29 bytes: first block", Reply(JoinBytes({kCaliFirst, kCaliSecond, {0x44}})), 32, kCaliFirstWant, kCaliZero},
    {"13 bytes: refused", Reply(VecBytes(kCaliFirst.begin(), kCaliFirst.end() - 1)), 34, kCaliUntouched,
     kCaliUntouched},
    {"no payload", Reply({}), 32, kCaliUntouched, kCaliUntouched},
    {"no reply", {Peer::CloseReply()}, 39, kCaliUntouched, kCaliUntouched},
    {"payload cut short",
     {Peer::Send({0xA5, 0x00, 0x11, 0, 0, 0, 0xF6, 0x0A}), Peer::CloseReply()},
     34,
     kCaliUntouched,
     kCaliUntouched},
};

TEST_F(CDravoCmdTest, CalibrationFillsBlocksByPayloadLength) {
    for (const auto& c : kCaliCases) {
        SCOPED_TRACE(c.lpName);
        tagCALIBRATION_VALUE_CARD cali;
        // 0x5A in every byte marks what the call did not write.
        memset(&cali, 0x5A, sizeof(cali));
        uint8_t byRet = 0;
        // The request is 7 bytes, and the block index 3 passed here appears as its last byte.
        Run(Then({{Peer::Take(7)}, c.vecReply}), [&] { byRet = m_Cmd.GetCalibrationValuesCard(3, &cali); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(HexDumpPieces({VecBytes({0xA5, 0x00, 0x04, 0x50, 0x80, 0x01, 0x03})}), Pieces());
        ExpectBlock(c.first, cali.chUserH, cali.chUserV, cali.wUserPrintLen, cali.byUserSensorStep, cali.wUserExtra1,
                    cali.byUserExtra2, cali.byUserExtra3, cali.wUserExtra4, cali.byUserExtra5, cali.wUserExtra6);
        ExpectBlock(c.second, cali.chSecondH, cali.chSecondV, cali.wSecondPrintLen, cali.bySecondSensorStep,
                    cali.wSecondExtra1, cali.bySecondExtra2, cali.bySecondExtra3, cali.wSecondExtra4,
                    cali.bySecondExtra5, cali.wSecondExtra6);
    }
}

// ------------------------------------------------------------ ribbon count

VecBytes RibbonEntry(uint8_t byKind, uint32_t dwCount) {
    // One entry: a kind byte, then the count in four bytes high first. For example, 500 gives
    // 0x00, 0x00, 0x01, 0xF4.
    return {byKind, static_cast<uint8_t>(dwCount >> 24), static_cast<uint8_t>(dwCount >> 16),
            static_cast<uint8_t>(dwCount >> 8), static_cast<uint8_t>(dwCount)};
}

struct tagRIBBON_CASE {
    const char* lpName;
    VecScript vecReply;
    uint8_t byWant;
    uint64_t dwWant;
};

// The first payload byte is the entry count, and 5-byte entries follow. The result is the count of
// the last kind-3 entry, or 0 when there is none. With count 0, the entry that is present is
// skipped. With count 4 but one whole entry and a 3-byte fragment, only 42 is read. Failures
// return their code and also set the count to 0.
const tagRIBBON_CASE kRibbonCases[] = {
    {"kind 3 second", Reply({0x02, 0x01, 0x00, 0x00, 0x00, 0x05, 0x03, 0x00, 0x00, 0x01, 0xF4}), 32, 500},
    {"no kind 3", Reply(JoinBytes({{0x02}, RibbonEntry(1, 5), RibbonEntry(2, 9)})), 32, 0},
    {"last kind 3 counts",
     Reply(JoinBytes({{0x03}, RibbonEntry(3, 100), RibbonEntry(1, 7), RibbonEntry(3, 0x01020304)})), 32, 0x01020304},
    {"kind 3 holding 0", Reply(JoinBytes({{0x01}, RibbonEntry(3, 0)})), 32, 0},
    {"count 0, entry ignored", Reply(JoinBytes({{0x00}, RibbonEntry(3, 77)})), 32, 0},
    {"count above entries present", Reply(JoinBytes({{0x04}, RibbonEntry(3, 42), {0x03, 0x00, 0x00}})), 32, 42},
    {"empty list", Reply({}), 32, 0},
    {"no reply", {Peer::CloseReply()}, 39, 0},
    {"bad start byte", {Peer::Send({0x5A, 0x00, 0x03, 0, 0, 0})}, 33, 0},
};

TEST_F(CDravoCmdTest, QueryRibbonCountTakesTheLastKind3Entry) {
    for (const auto& c : kRibbonCases) {
        SCOPED_TRACE(c.lpName);
        // 12345 shows the count is reset to 0 on every path, failures included.
        uint64_t dwCount = 12345;
        uint8_t byRet = 0;
        Run(Then({{Peer::Take(6)}, c.vecReply}), [&] { byRet = m_Cmd.QueryRibbonCount(&dwCount); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(c.dwWant, dwCount);
        EXPECT_EQ(HexDumpPieces({CmdFrame(0x040B)}), Pieces());
    }
    // A null out-pointer is refused with 97.
    EXPECT_EQ(97, m_Cmd.QueryRibbonCount(nullptr));
}

// ------------------------------------------------------------ ribbon type and flipper

// One reply to EQS_RIBBON_TYPE and to EDQ_FLIPPER each: the ribbon code is
// byte 2 without its top bit, the flipper bit 0x08 of byte 0; a failed
// exchange or a payload too short gives no code and no flipper.
struct tagTYPED_CASE {
    const char* lpName;
    VecScript vecReply;
    uint8_t byWantRet;
    uint8_t byWantRibbon;
    bool bWantFlipper;
};

// 0x95 loses its top bit and becomes 0x15. 0xF7 has bit 0x08 clear, so it reports no flipper
// despite its other set bits. Two bytes still give the flipper from byte 0, but no ribbon code.
const tagTYPED_CASE kTypedCases[] = {
    {"code with top bit set", Reply({0x08, 0x00, 0x95}), 32, 0x15, true},
    {"plain code, no flipper bit", Reply({0xF7, 0x00, 0x21, 0x00}), 32, 0x21, false},
    {"two bytes: no code", Reply({0x08, 0x00}), 32, 0, true},
    {"empty payload", Reply({}), 32, 0, false},
    {"no reply", {Peer::CloseReply()}, 39, 0, false},
    {"bad start byte", {Peer::Send({0x5A, 0x00, 0x06, 0, 0, 0, 0x08, 0x00, 0x21})}, 33, 0, false},
};

TEST_F(CDravoCmdTest, TypedQueriesDecodeRibbonCodeAndFlipper) {
    for (const auto& c : kTypedCases) {
        SCOPED_TRACE(c.lpName);
        // 0xEE shows the code is written, as 0, on short and failed replies.
        uint8_t byRibbon = 0xEE;
        uint8_t byRet = 0;
        // Both queries get the same reply. Each sends a 6-byte frame: 0x040C for the ribbon type
        // and 0x8008 for the flipper.
        Run(Then({{Peer::Take(6)}, c.vecReply}), [&] { byRet = m_Cmd.QueryRibbonType(&byRibbon); });
        EXPECT_EQ(c.byWantRet, byRet);
        EXPECT_EQ(c.byWantRibbon, byRibbon);
        EXPECT_EQ(HexDumpPieces({CmdFrame(0x040C)}), Pieces());

        // Starting opposite to the expected value proves the flag is written in every case.
        bool bFlipper = !c.bWantFlipper;
        Run(Then({{Peer::Take(6)}, c.vecReply}), [&] { byRet = m_Cmd.QueryFlipper(&bFlipper); });
        EXPECT_EQ(c.byWantRet, byRet);
        EXPECT_EQ(c.bWantFlipper, bFlipper);
        EXPECT_EQ(HexDumpPieces({CmdFrame(0x8008)}), Pieces());
    }
    EXPECT_EQ(97, m_Cmd.QueryRibbonType(nullptr));
    EXPECT_EQ(97, m_Cmd.QueryFlipper(nullptr));
}

// ------------------------------------------------------------ firmware version

// Device info payload: 33 filler bytes, L1, L1 bytes, L2, the version text.
VecBytes DeviceInfo(uint8_t bySkip, const std::string& strVersion, int64_t nLenField = -1) {
    // 33 bytes come before the first length byte, so a payload of exactly 33 bytes is too short
    // for the version.
    VecBytes vec(33, 0x41);
    vec.push_back(bySkip);
    vec.insert(vec.end(), bySkip, 0x42);
    // A nLenField of 0 or more replaces the real text length. This lets a reply announce more text
    // than follows, as 9 for "V1.02".
    vec.push_back(static_cast<uint8_t>(nLenField < 0 ? strVersion.size() : nLenField));
    vec.insert(vec.end(), strVersion.begin(), strVersion.end());
    return vec;
}

struct tagFW_CASE {
    const char* lpName;
    VecBytes vecInfo;
    VecScript vecRegionReply;  // empty: no region query expected
    uint8_t byWant;
    const char* lpWant;
};

// Byte 2 of the 0x8009 reply picks the suffix that follows a space. 0x11 to 0x17 give GB, CN, NA,
// SA, EU, IN and DB, and 0x22 gives CN2. 0x18, or a reply without byte 2, adds none. A failed
// region query returns 39, but the version text is kept. Text longer than 23 characters is cut to
// 23 before the suffix. A too-short info reply returns 34 with an empty string and no region
// query.
const tagFW_CASE kFwCases[] = {
    {"GB", DeviceInfo(3, "V1.02"), Reply({0, 0, 0x11}), 32, "V1.02 GB"},
    {"CN", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x12}), 32, "V1.02 CN"},
    {"NA", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x13}), 32, "V1.02 NA"},
    {"SA", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x14}), 32, "V1.02 SA"},
    {"EU", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x15}), 32, "V1.02 EU"},
    {"IN", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x16}), 32, "V1.02 IN"},
    {"DB", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x17}), 32, "V1.02 DB"},
    {"CN2", DeviceInfo(200, "V1.02"), Reply({0, 0, 0x22, 0x99}), 32, "V1.02 CN2"},
    {"unknown region", DeviceInfo(0, "V1.02"), Reply({0, 0, 0x18}), 32, "V1.02"},
    {"region reply without byte 2", DeviceInfo(0, "V1.02"), Reply({0x11, 0x11}), 32, "V1.02"},
    {"region query fails", DeviceInfo(0, "V1.02"), {Peer::CloseReply()}, 39, "V1.02"},
    {"23 characters", DeviceInfo(1, "ABCDEFGHIJKLMNOPQRSTUVW"), Reply({0, 0, 0x22}), 32, "ABCDEFGHIJKLMNOPQRSTUVW CN2"},
    {"longer text cut to 23", DeviceInfo(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), Reply({0, 0, 0x22}), 32,
     "ABCDEFGHIJKLMNOPQRSTUVW CN2"},
    {"empty version", DeviceInfo(0, ""), Reply({0, 0, 0x15}), 32, " EU"},
    // Replies too short for the version field: nothing is read past them.
    {"payload of 33 bytes", VecBytes(33, 0x41), {}, 34, ""},
    {"skip field past the end", JoinBytes({VecBytes(33, 0x41), {0x10, 0x42}}), {}, 34, ""},
    {"version past the end", DeviceInfo(2, "V1.02", 9), {}, 34, ""},
};

TEST_F(CDravoCmdTest, QueryFwVersionAppendsTheRegionSuffix) {
    for (const auto& c : kFwCases) {
        SCOPED_TRACE(c.lpName);
        char szVersion[DRAVO_FW_VERSION_SIZE];
        // The 'x' fill means each expected string matches only if the call writes its own
        // terminator.
        memset(szVersion, 'x', sizeof(szVersion));
        uint8_t byRet = 0;
        VecScript vecScript = Answer(CmdFrame(0x0100), RspFrame(c.vecInfo));
        std::vector<VecBytes> vecFrames = {CmdFrame(0x0100)};
        // Rows with no region reply expect only the 0x0100 frame, so the call must stop before the
        // region query.
        if (!c.vecRegionReply.empty()) {
            vecScript = Then({vecScript, {Peer::Take(6)}, c.vecRegionReply});
            vecFrames.push_back(CmdFrame(0x8009));
        }
        Run(vecScript, [&] { byRet = m_Cmd.QueryFwVersion(szVersion); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_STREQ(c.lpWant, szVersion);
        EXPECT_EQ(HexDumpPieces(vecFrames), Pieces());
    }
}

TEST_F(CDravoCmdTest, QueryFwVersionWithoutBufferSendsNothing) {
    uint8_t byRet = 1;
    // With a null buffer the call returns 0, not the 97 of the other queries, and nothing goes to
    // the peer.
    Run({}, [&] { byRet = m_Cmd.QueryFwVersion(nullptr); });
    EXPECT_EQ(0, byRet);
    EXPECT_EQ("", Pieces());
}

// ------------------------------------------------------------ serial number

struct tagSERIAL_CASE {
    const char* lpName;
    VecScript vecReply;
    uint8_t byWant;
    const char* lpWant;
};

// The bytes of a C string, without its terminator.
VecBytes Text(const char* lp) {
    return VecBytes(lp, lp + strlen(lp));
}

// The 14 characters match the request's last byte, 0x0E. A zero byte ends the text early, and the
// length is that of the text before it. "caller's text." is 14 characters, so after a failed
// exchange bytes 0 to 13 keep their text. Byte 14, a 'Z' before the call, must then hold the
// terminator.
const tagSERIAL_CASE kSerialCases[] = {
    {"14 characters", Reply(Text("SN1234567890AB")), 32, "SN1234567890AB"},
    {"longer payload cut at 14", Reply(Text("SN1234567890ABCDEF")), 32, "SN1234567890AB"},
    {"zero inside", Reply(JoinBytes({Text("SN12"), {0x00}, Text("567890AB")})), 32, "SN12"},
    {"short payload padded with zeros", Reply(Text("SN12")), 32, "SN12"},
    {"no payload", Reply({}), 32, ""},
    // A failed exchange leaves the caller's first 14 bytes as they were.
    {"no reply", {Peer::CloseReply()}, 39, "caller's text."},
};

TEST_F(CDravoCmdTest, QuerySerialCopiesFourteenCharacters) {
    for (const auto& c : kSerialCases) {
        SCOPED_TRACE(c.lpName);
        char szSerial[20];
        // 19 characters plus the terminator fill all 20 bytes. The 'Z' bytes from index 14 onward
        // show how far the call wrote.
        memcpy(szSerial, "caller's text.ZZZZZ", 20);
        // 99 proves the length is written on every path, including the failed one, where it is 14.
        uint64_t dwLen = 99;
        uint8_t byRet = 0;
        // An earlier reply leaves other bytes in the reply buffer.
        Run(Then({Answer(CmdFrame(0x0400), RspFrame(Text("QQQQQQQQQQQQQQQQ"))), {Peer::Take(7)}, c.vecReply}), [&] {
            // This 16-byte reply fills the reply buffer with 'Q' first. A short serial reply must
            // therefore pad with zeros instead of copying leftover bytes.
            m_Cmd.DoCommand0(0x0400);
            byRet = m_Cmd.QuerySerial(szSerial, &dwLen);
        });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_STREQ(c.lpWant, szSerial);
        EXPECT_EQ(strlen(c.lpWant), dwLen);
        // Byte 14 may take the terminator, but byte 15 must still hold its 'Z'.
        EXPECT_EQ('Z', szSerial[15]) << "written past byte 14";
        EXPECT_EQ(HexDumpPieces({CmdFrame(0x0400), VecBytes({0xA5, 0x00, 0x04, 0x50, 0x80, 0x07, 0x0E})}), Pieces());
    }
}

}  // namespace
