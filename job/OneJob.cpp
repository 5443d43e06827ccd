// The card job engine's life cycle: the device link and protocol pair it
// owns, its events and the cancel checks, and the state between cards. The
// page pipeline, the readiness checks and the print sequence live in
// OneJobPage.cpp, OneJobChecks.cpp and OneJobPrint.cpp.
#include "OneJob.h"

#include <cstring>

#include "CUsbLink.h"
#include "Util0.h"

COneJob::COneJob()
    : m_nCopies(0), m_byRealRibbon(0), m_wPageReceived(0), m_nOffsetH(0), m_dwTphWidth(ONEJOB_TPH_WIDTH),
      m_dwPageHeight(0), m_dwTopYMC1(0), m_dwBottomYMC1(0), m_dwTopK1(0), m_dwBottomK1(0), m_dwTopO1(0),
      m_dwBottomO1(0), m_dwTopYMC2(0), m_dwBottomYMC2(0), m_dwTopK2(0), m_dwBottomK2(0), m_dwTopO2(0), m_dwBottomO2(0),
      m_dwNeedPageInOneSheet(0), m_dwPageInSheet(0), m_bJobStarted(false), m_lpEvents(&s_NullEvents), m_dwCardNo(0),
      m_bPrinterJobOpen(false), m_nCardFirstPage(0), m_nCardLastPage(0), m_dwCopiesStarted(0) {
    memset(&m_JobProp, 0, sizeof(m_JobProp));
    memset(&m_CaliValue, 0, sizeof(m_CaliValue));
    memset(&m_BmpOrg, 0, sizeof(m_BmpOrg));

    // All printer traffic of the run goes through this one pair.
    m_Usb.reset(new CUsbLink());
    m_Dravo.reset(new CDravoCmd());
    m_Dravo->SetUsbLink(m_Usb.get());
    m_Usb->SetCancelCheck(&COneJob::LinkCancelCheck, this);
}

CNullJobEvents COneJob::s_NullEvents;

void COneJob::SetEvents(CJobEvents* lpEvents) {
    m_lpEvents = lpEvents != nullptr ? lpEvents : &s_NullEvents;
}

uint64_t COneJob::CancelOr(uint64_t dwRet) const {
    // A failure that follows a cancel (a reply wait it cut) is no printer fault.
    return dwRet != 0 && m_lpEvents->IsCancelled() ? ONEJOB_CANCELLED : dwRet;
}

void COneJob::OnFirstReplyWait(void* lpContext, bool bWaiting) {
    static_cast<COneJob*>(lpContext)->m_lpEvents->OnWaitingForPrinter(bWaiting);
}

bool COneJob::LinkCancelCheck(void* lpContext) {
    const COneJob* lpJob = static_cast<const COneJob*>(lpContext);
    // Reply waits are cut only while no printer job is open: inside a copy
    // every exchange runs to its reply (bounded by the link's timeout), so
    // the job can be closed on a stream the printer still follows.
    return !lpJob->m_bPrinterJobOpen && lpJob->m_lpEvents->IsCancelled();
}

COneJob::~COneJob() {
    MYTRACE("COneJob::~COneJob(0), m_Usb = %p\n", static_cast<void*>(m_Usb.get()));
    m_Usb.reset();
    MYTRACE("COneJob::~COneJob(1), m_Dravo = %p\n", static_cast<void*>(m_Dravo.get()));
    m_Dravo.reset();
    MYTRACE("COneJob::~COneJob(2), m_BmpOrg.bmBits = %p\n", static_cast<void*>(m_BmpOrg.bmBits));
    m_lpBmpOrgBits.reset();
    m_BmpOrg.bmBits = nullptr;
    MYTRACE("COneJob::~COneJob(3), m_lpYMC1 = %p\n", static_cast<void*>(m_lpYMC1.get()));
    m_lpYMC1.reset();
    MYTRACE("COneJob::~COneJob(4), m_lpK1 = %p\n", static_cast<void*>(m_lpK1.get()));
    m_lpK1.reset();
    MYTRACE("COneJob::~COneJob(5), m_lpO1 = %p\n", static_cast<void*>(m_lpO1.get()));
    m_lpO1.reset();
    MYTRACE("COneJob::~COneJob(6), m_lpYMC2 = %p\n", static_cast<void*>(m_lpYMC2.get()));
    m_lpYMC2.reset();
    MYTRACE("COneJob::~COneJob(7), m_lpK2 = %p\n", static_cast<void*>(m_lpK2.get()));
    m_lpK2.reset();
    MYTRACE("COneJob::~COneJob(8), m_lpO2 = %p\n", static_cast<void*>(m_lpO2.get()));
    m_lpO2.reset();
}

void COneJob::ResetCard() {
    // The planes go back to the pool for the next card.
    for (std::unique_ptr<uint8_t[]>* lpSlot : {&m_lpYMC1, &m_lpK1, &m_lpO1, &m_lpYMC2, &m_lpK2, &m_lpO2})
        m_Planes.Give(std::move(*lpSlot));
    m_dwTopYMC1 = m_dwBottomYMC1 = m_dwTopK1 = m_dwBottomK1 = m_dwTopO1 = m_dwBottomO1 = 0;
    m_dwTopYMC2 = m_dwBottomYMC2 = m_dwTopK2 = m_dwBottomK2 = m_dwTopO2 = m_dwBottomO2 = 0;
    m_dwPageInSheet = 0;
}
