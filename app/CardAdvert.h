// What a card printer tells its IPP clients beyond its model's options: the
// card as the one medium, ready and default, in the shape CUPS needs to make
// a working PPD for a driverless queue; pictures fitted and turned upright
// by default; and the make and model that makes PAPPL's IEEE 1284 device id
// carry the PPD's manufacturer and model, so that the PPD queue and the
// application identify the printer alike.
#ifndef VL_APP_CARDADVERT_H
#define VL_APP_CARDADVERT_H

#include <pappl/pappl.h>

#include <string>

#include "CardGeometry.h"
#include "CardModel.h"

class CCardAdvert {
public:
    // The one medium, the card of the geometry record: fed short edge first
    // (portrait), from the one input, printed edge to edge (the filter masks
    // what must stay white itself). At 300 dpi this is the PPD's 638 x 1011
    // page.
    static constexpr const char* kCardMedia = kCardGeometry.lpPwgMedia;
    static constexpr const char* kCardSource = "main";
    static constexpr const char* kCardType = "stationery";
    // The card's width and length, and the smallest margin IPP can state, in
    // hundredths of millimetres.
    static constexpr int kCardWidth = static_cast<int>(kCardGeometry.dWidthMm * 100 + 0.5);
    static constexpr int kCardLength = static_cast<int>(kCardGeometry.dHeightMm * 100 + 0.5);
    static constexpr int kHairMargin = 1;

    // Sets a new printer's media and completes its driver data and attributes (lpAttrs, the
    // driver attributes PAPPL adds to the printer's).
    static void Apply(const CCardModel& Model, pappl_pr_driver_data_t* lpDriver, ipp_t* lpAttrs);

    // "VL Card C50" for "MFG:VL;MDL:Card C50;CLS:PRINTER;": the make and
    // model from which PAPPL makes the same MFG and MDL again; empty when the
    // id lacks either or its make holds a space.
    static std::string MakeAndModelOf(const std::string& strDeviceId);
};

#endif  // VL_APP_CARDADVERT_H
