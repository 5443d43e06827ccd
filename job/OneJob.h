// The card job engine: COneJob groups the job's raster pages into cards,
// prepares every page at print-head width, splits it into panel planes and
// drives the printer through the readiness checks and the print sequence of
// every card and copy.
#ifndef VL_JOB_ONEJOB_H
#define VL_JOB_ONEJOB_H

#include <cstdint>
#include <memory>

#include "CardGeometry.h"
#include "DravoCmd.h"
#include "JobEvents.h"
#include "JobProperty.h"
#include "NullJobEvents.h"
#include "PlanePool.h"
#include "ResultCodes.h"
#include "RibbonTypes.h"
#include "VlTypes.h"

class CUsbLink;

// The engine's result codes (ONEJOB_*, VL_BAD_DATA, VL_NO_MEMORY) are in
// ResultCodes.h; ONEJOB_BAD_CALIBRATION has no row in MSG_TABLE_CARD, so its
// text is here.
constexpr const char ONEJOB_BAD_CALIBRATION_TEXT[] =
    "The printer returned no usable calibration for this card thickness.";

// A ribbon with prints left, but fewer than one card of the job needs (the
// printer uses one print per printed side). No row in MSG_TABLE_CARD.
constexpr uint64_t ONEJOB_RIBBON_TOO_LOW = 0x11000011;
constexpr const char ONEJOB_RIBBON_TOO_LOW_TEXT[] =
    "The ribbon has fewer prints left than a card of this job needs (one print per side).";

// How long the job's first exchange waits for its reply before the events
// hear that the printer does not answer yet (it then waits on without
// limit), and the reply timeout of the exchanges that close a printer job
// after one of its exchanges got no reply at all.
constexpr uint64_t ONEJOB_FIRST_REPLY_NOTICE_MS = 3000;
constexpr uint64_t ONEJOB_CLOSING_TIMEOUT_MS = 700;

// Bytes of one calibration block; a reply shorter than this holds no
// calibration the job can use.
constexpr uint64_t ONEJOB_CALI_BLOCK_BYTES = 14;

// Width of the thermal print head in pixels: the width of the working image
// and of every panel plane.
constexpr uint64_t ONEJOB_TPH_WIDTH = kCardGeometry.dwHeadWidth;

// One job of the filter. main creates one per run, hands it every page in
// order through SendOnePageData, calls EndJob once when no page call failed,
// and deletes it. The engine owns the device link and the protocol object
// that carry all printer traffic of the run (standard output and the back
// channel on descriptor 3). Nothing throws; results are codes, 0 = success.
class COneJob {
public:
    COneJob();
    ~COneJob();
    COneJob(const COneJob&) = delete;
    COneJob& operator=(const COneJob&) = delete;

    // Sends the engine's events to lpEvents (not owned; it must outlive the
    // job) and takes its cancel flag; null goes back to events that go
    // nowhere. Call before the first page.
    void SetEvents(CJobEvents* lpEvents);

    // Takes one raster page (24 bits per pixel, red, green, blue, rows top to
    // bottom). The first call copies *lpJobProp and runs the readiness checks;
    // later calls do not read lpJobProp. The page becomes the front or back
    // of the current card; when it completes the card, the card is printed
    // nCopies times (low 16 bits). Returns 0, the code of a failed check or
    // of the print sequence, VL_BAD_DATA for a page that cannot be
    // processed safely (nothing is sent for it) or VL_NO_MEMORY.
    // lpPlacement, when given, places a page smaller than the card where it
    // lies on the card, with white around it; the card's height then sets the
    // height of the job's planes when it comes with the first page. Without
    // it the page fills the card: centred, its edge pixels repeated out to
    // the head's width.
    uint64_t SendOnePageData(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp, const tagBITMAP* lpPage, int nCopies,
                             int nPageNum, const tagPAGE_PLACEMENT* lpPlacement = nullptr);

    // Prints a two-sided card whose back page never came (front only).
    // Returns 0 when there is no such card, else the print sequence's code.
    // Every operation that talks to the printer returns ONEJOB_CANCELLED
    // once the events report a cancel; a started printer job is closed first.
    uint64_t EndJob();

    // The image chain on a 24-bit bitmap, in place: red/blue swap, optional
    // 180-degree turn, tone curves and saturation, sharpening. With lpDark
    // (a zeroed plane of bmWidth x bmHeight bytes), the near-black pixels
    // (blue + green + red at most 50) are marked 255 in it before the
    // sharpening, which darkens the inner rim of every dark shape. Returns
    // the sharpening step's result (0).
    uint64_t ApplyImageProcess(tagBITMAP* lpBmp, bool bRotate, uint8_t* lpDark = nullptr);

    // Waits while the printer is busy (one status exchange and one busy
    // query per second, without limit) and returns its error state: 0 when
    // ready, an alert's error state, or the code of a failed status exchange
    // or busy query; ONEJOB_CANCELLED when a cancel comes. Each outcome and
    // each busy poll is reported to the events.
    uint64_t CheckPrinterStatus();

    // Reads the printer's calibration for the job's card thickness into
    // m_CaliValue. Returns 0, the code of a failed query, or
    // ONEJOB_BAD_CALIBRATION when the reply holds less than one calibration
    // block or a print length of 0 (half-panel ribbons print a fixed count of lines
    // whatever the calibration says, so for them a length of 0 is no fault).
    uint64_t CheckCalibrationValue();

    // Asks for the loaded ribbon and its remaining count. Returns 0,
    // ONEJOB_RIBBON_MISMATCH, ONEJOB_RIBBON_OUT, ONEJOB_RIBBON_TOO_LOW (a
    // count below the sides of one card) or the code of a failed query; sets
    // m_byRealRibbon and reports the ribbon to the events.
    uint64_t CheckRealRibbon();

    // Sends the assembled card m_nCopies times, one printer job per copy
    // (nCopies is the same count; m_nCopies is used), and tells the events
    // how many copies were printed. Returns 0, the code of a status check,
    // ONEJOB_NO_FLIPPER, the code of the copy that failed (see PrintCopy),
    // or ONEJOB_CANCELLED.
    uint64_t PrintOneCard(int nCopies);

    // The card format of the assembled card: its print length, offset,
    // sensor step and the panel flags of each side.
    tagSUBL_FORMAT_CARD CardFormat() const;

    // Before the card's first copy: the printer's status (waiting while it
    // is busy) and, for a card with a back (bBack), the flipper. Returns 0,
    // the code of the status check or of the flipper query,
    // ONEJOB_NO_FLIPPER or ONEJOB_CANCELLED.
    uint64_t CheckCardReadiness(bool bBack);

    // The card's copies, each after a status check, one printer job each
    // (PrintCopy); the events hear how many were printed. Stops at the
    // first failure or a cancel and returns its code, else 0.
    uint64_t PrintCopies(const tagSUBL_FORMAT_CARD& Format);

    // One copy as one printer job. A started copy always runs to its end of
    // job; after a failed exchange or a cancel it sends no further panel,
    // ends the page when one was started, ends the job and returns. After an
    // exchange that got no reply at all (or a block the printer did not
    // take) the closing exchanges wait ONEJOB_CLOSING_TIMEOUT_MS each. After
    // a lost StartJob reply the job the printer reports open is ended (see
    // EndPrinterJob). Returns 0, an end-job result other than 0x20, the code of
    // the first failed exchange of the copy, or ONEJOB_CANCELLED.
    uint64_t PrintCopy(const tagSUBL_FORMAT_CARD& Format);

    // Asks the printer for its state and its ribbon without printing: one
    // status check (no busy wait), then the loaded ribbon and its prints
    // left, reported but not judged against a ribbon type (that is a job's
    // question). Every reply is awaited for the link's timeout only, so a
    // printer that does not answer ends the query. The outcome goes to the
    // events as during a job (OnPrinterState, OnRibbon). Returns 0, the
    // printer's error state, ONEJOB_RIBBON_OUT (no alert, but no print
    // left), the code of a failed exchange or ONEJOB_CANCELLED.
    uint64_t QueryPrinterState(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp);

    // After the job's last printer job: asks the prints left once more and
    // reports them with the ribbon read before the job (OnRibbon), so the
    // level is the printer's count after the job. Only when a copy was
    // started and dwJobRet (the job's result) is no sign of a printer that
    // stopped answering. Returns 0 when nothing was asked, else the
    // exchange's code (0x20 on success).
    uint64_t ReportRemainingPrints(uint64_t dwJobRet);

    // Sends the job's density and sensitivity trims (the heating table).
    // Returns 0 when the printer took it, else the exchange's code.
    uint64_t SendHeatingTable();

protected:
    // The page of the copy: one select command and one data block per
    // present panel. Notes the first failure in *lpdwCopyErr and stops there
    // or at a cancel. True when every panel went out.
    bool SendPanels(const tagSUBL_FORMAT_CARD& Format, uint64_t* lpdwCopyErr);

    // Ends the copy's printer job: wJobId when StartJob answered, else the
    // job the printer's job list shows open, and nothing when it shows none
    // or cannot be asked. Returns the last exchange's code.
    uint8_t EndPrinterJob(bool bStartAnswered, uint16_t wJobId);

    // The first page's part of the job: takes the settings, makes the
    // working image at head width and the height of the card (or of the
    // page, without a placement), then the printer's status, calibration
    // and ribbon. Returns 0 or the failed check's code (ONEJOB_CANCELLED
    // after a cancel), VL_NO_MEMORY when the image cannot be had.
    uint64_t BeginJob(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp, const tagBITMAP* lpPage,
                      const tagPAGE_PLACEMENT* lpPlacement);

    // Draws the page into the white working image, moved by nCopyOffset:
    // placed where lpPlacement puts it on the card, else centred across
    // the head with its edge pixels repeated.
    void DrawPage(const tagBITMAP* lpPage, const tagPAGE_PLACEMENT* lpPlacement, int32_t nCopyOffset);

    // Hands the six planes back to the plane pool, clears the twelve line
    // bounds and the card's page count: the state between cards.
    void ResetCard();

    // Builds the planes of one side from the processed working image and
    // stores them with the side's overcoat mask. lpDark holds the pixels
    // that were near-black before the sharpening (ApplyImageProcess) when
    // the side takes its black from the colour image.
    uint64_t MakeSidePlanes(bool bBack, std::unique_ptr<uint8_t[]> lpMask, std::unique_ptr<uint8_t[]> lpDark);

    // True when side bySideBit of a colour ribbon prints its near-black
    // pixels in resin (colour and black both on).
    bool TakesBlackFromColour(uint8_t bySideBit) const;

    // Makes a black plane from the working image by threshold or
    // error-diffusion texture; null when it cannot be allocated.
    std::unique_ptr<uint8_t[]> MakeTexturePlane(bool bErrorDiffusion);

    // Writes the card's planes to "/tmp/front-%d.raw" and "/tmp/back-%d.raw".
    // Like the other debug images ("/tmp/BmpOrg.bmp" of every page and the
    // data blocks of a copy in "/tmp/output.raw") only when the job's
    // settings ask for them (byDebugImages); otherwise no such file is
    // created, written or truncated.
    void DumpCardPlanes() const;

    // Data members, in the engine's fixed order. Plane pointers are null or
    // own a buffer of m_dwTphWidth x m_dwPageHeight bytes (three times that
    // for the colour planes: yellow, magenta, cyan one after another).
    tagVORLA_JOB_PROPERTY_CUPS m_JobProp;
    int16_t m_nCopies;
    std::unique_ptr<CUsbLink> m_Usb;
    std::unique_ptr<CDravoCmd> m_Dravo;
    tagCALIBRATION_VALUE_CARD m_CaliValue;
    uint8_t m_byRealRibbon;
    uint16_t m_wPageReceived;
    tagBITMAP m_BmpOrg;
    std::unique_ptr<uint8_t[]> m_lpBmpOrgBits;  // owns m_BmpOrg.bmBits
    int32_t m_nOffsetH;
    std::unique_ptr<uint8_t[]> m_lpYMC1;
    std::unique_ptr<uint8_t[]> m_lpK1;
    std::unique_ptr<uint8_t[]> m_lpO1;
    std::unique_ptr<uint8_t[]> m_lpYMC2;
    std::unique_ptr<uint8_t[]> m_lpK2;
    std::unique_ptr<uint8_t[]> m_lpO2;
    uint64_t m_dwTphWidth;
    uint64_t m_dwPageHeight;
    uint64_t m_dwTopYMC1, m_dwBottomYMC1;
    uint64_t m_dwTopK1, m_dwBottomK1;
    uint64_t m_dwTopO1, m_dwBottomO1;
    uint64_t m_dwTopYMC2, m_dwBottomYMC2;
    uint64_t m_dwTopK2, m_dwBottomK2;
    uint64_t m_dwTopO2, m_dwBottomO2;
    uint64_t m_dwNeedPageInOneSheet;
    uint64_t m_dwPageInSheet;
    // Set once the first-page work (settings copy, working image, readiness
    // checks) has run, so that it never runs again, also after the 16-bit
    // page count wraps in a job of more than 65535 pages.
    bool m_bJobStarted;
    // Where the events go (never null) and the cards started so far.
    CJobEvents* m_lpEvents;
    uint64_t m_dwCardNo;
    bool m_bPrinterJobOpen;  // from StartJob to EndJob of a copy
    // Job page numbers of the current card's first and last page.
    int m_nCardFirstPage;
    int m_nCardLastPage;
    // Planes of finished cards (and masks not used as overcoat), kept for the
    // next card; the plane slots above own the planes in use.
    CPlanePool m_Planes;
    // Copies whose printer job was begun: the ribbon may have changed.
    uint64_t m_dwCopiesStarted;
    static CNullJobEvents s_NullEvents;

    // The link's cancel check: the events' cancel, but only while no
    // printer job is open.
    static bool LinkCancelCheck(void* lpContext);
    // The protocol's notice of a first reply that keeps the job waiting.
    static void OnFirstReplyWait(void* lpContext, bool bWaiting);
    // ONEJOB_CANCELLED for a failure when the job has been cancelled, else dwRet.
    uint64_t CancelOr(uint64_t dwRet) const;
};

#endif  // VL_JOB_ONEJOB_H
