// A card printer's media, layout defaults and device id (see CardAdvert.h).
#include "CardAdvert.h"

#include <cstring>

std::string CCardAdvert::MakeAndModelOf(const std::string& strDeviceId) {
    std::string strMake, strModel;
    size_t nPos = 0;
    while (nPos < strDeviceId.size()) {
        size_t nEnd = strDeviceId.find(';', nPos);
        if (nEnd == std::string::npos)
            nEnd = strDeviceId.size();
        const std::string strPair = strDeviceId.substr(nPos, nEnd - nPos);
        const size_t nColon = strPair.find(':');
        if (nColon != std::string::npos) {
            const std::string strKey = strPair.substr(0, nColon);
            if (strKey == "MFG" || strKey == "MANUFACTURER")
                strMake = strPair.substr(nColon + 1);
            else if (strKey == "MDL" || strKey == "MODEL")
                strModel = strPair.substr(nColon + 1);
        }
        nPos = nEnd + 1;
    }
    // PAPPL splits at the first space: the make must have none.
    if (strMake.empty() || strModel.empty() || strMake.find(' ') != std::string::npos)
        return "";
    return strMake + " " + strModel;
}

void CCardAdvert::Apply(const CCardModel& Model, pappl_pr_driver_data_t* lpDriver, ipp_t* lpAttrs) {
    pappl_pr_driver_data_t& d = *lpDriver;
    // CUPS 2.4 makes a driverless queue's PPD from these attributes. It names
    // a size without margins "54x85.6mm.Borderless" but takes the default,
    // from media-col-default, as plain "54x85.6mm": with only the borderless
    // card the default named no size, and the prefilters rendered on Letter.
    // A second entry with margins of 0.01 mm (a tenth of a dot) gives the
    // default its size; both print the same full-bleed card, as the filter
    // masks what must stay white itself.
    d.borderless = true;
    d.left_right = d.bottom_top = kHairMargin;
    d.num_media = 1;
    d.media[0] = kCardMedia;
    d.num_source = 1;
    d.source[0] = kCardSource;
    d.num_type = 1;
    d.type[0] = kCardType;
    memset(&d.media_default, 0, sizeof(d.media_default));
    d.media_default.size_width = kCardWidth;
    d.media_default.size_length = kCardLength;
    papplCopyString(d.media_default.size_name, kCardMedia, sizeof(d.media_default.size_name));
    papplCopyString(d.media_default.source, kCardSource, sizeof(d.media_default.source));
    papplCopyString(d.media_default.type, kCardType, sizeof(d.media_default.type));
    d.media_ready[0] = d.media_default;
    // Pictures: fitted whole and centred, a landscape one turned onto the
    // portrait card, as the PPD queue prints them.
    d.orient_default = IPP_ORIENT_NONE;
    d.scaling_default = PAPPL_SCALING_FIT;
    // PAPPL makes the printer's IEEE 1284 device id itself, from the first
    // word of the make and model (MFG) and the rest (MDL); a second id would
    // be sent beside it. The make and model is therefore made of the PPD's
    // MFG and MDL, so both ways identify the printer alike.
    const std::string strMakeModel = MakeAndModelOf(Model.DeviceId());
    if (!strMakeModel.empty())
        papplCopyString(d.make_and_model, strMakeModel.c_str(), sizeof(d.make_and_model));
    (void)lpAttrs;
}
