// The printer model table.
#include "PpdModels.h"

#include <iterator>

const char kPpdMaker[] = "VL";

// The C10 reads neither the card thickness nor the trims; the C50 reads both.
const tagPPD_MODEL kPpdModels[] = {
    {"VL-Card C10", "Card C10", "vlc10.ppd", 10},
    {"VL-Card C50", "Card C50", "vlc50.ppd", 50},
};

size_t PpdModelCount() {
    return std::size(kPpdModels);
}

std::string PpdDeviceIdOf(const tagPPD_MODEL& Model) {
    return std::string("MFG:") + kPpdMaker + ";MDL:" + Model.lpDeviceModel + ";CLS:PRINTER;";
}
