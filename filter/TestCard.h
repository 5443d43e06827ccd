// CTestCard: the card an operator prints to check a printer, drawn by the
// driver itself as two 24-bit RGB pages of a CR-80 card at 300 dpi.
//
// Front: colour steps (cyan, magenta, yellow, red, green, blue) and a grey
// scale from white to black; thin lines across the head (1 to 4 pixels) and
// a ruler of ticks with the card's centre marked, for the alignment and the
// horizontal offset; the head's edges (a frame in the first and last pixel
// column and row, with ticks every 10 pixels); a solid black band, in which
// a dead head element shows as a thin white line; text in pure black (black
// resin when the side prints its black in resin); the model, the driver
// version and the date.
//
// Back: text in pure black and the same edge frame; the overcoat covers the
// back of every card the filter prints.
#ifndef VL_FILTER_TESTCARD_H
#define VL_FILTER_TESTCARD_H

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CardGeometry.h"

// What the card says about itself.
struct tagTEST_CARD_TEXT {
    std::string strModel;    // the printer model, e.g. "VL-Card C50"
    std::string strVersion;  // the driver's version
    std::string strDate;     // when the card was made, e.g. "2026-12-13 15:20"
};

class CTestCard {
public:
    static constexpr uint32_t kWidth = kCardGeometry.dwPageWidth;
    static constexpr uint32_t kHeight = kCardGeometry.dwPageHeight;
    // The job options the test card is printed with unless the job gives
    // them itself: the back is printed, and the pure black of both sides goes
    // to the black resin panel.
    static constexpr const char kJobOptions[] = "PrintBackSide=1 PrintKFront=1 PrintKBack=1";

    explicit CTestCard(const tagTEST_CARD_TEXT& Text);

    // The sides, kWidth x kHeight pixels of red, green, blue, rows top to bottom.
    std::vector<uint8_t> Front() const;
    std::vector<uint8_t> Back() const;

    // Writes the front and back page as a raster stream to fd (not closed):
    // CUPS_RASTER_WRITE for the filter, CUPS_RASTER_WRITE_PWG for a PWG
    // raster document. False when a write failed.
    bool WriteRaster(int fd, cups_mode_t nMode) const;

    // The local date and time as the card shows it: "YYYY-MM-DD HH:MM".
    static std::string Now();

private:
    tagTEST_CARD_TEXT m_Text;
};

#endif  // VL_FILTER_TESTCARD_H
