// Generator of the PPD source vlcard.drv: fills the template vlcard.drv.in
// with what the driver's tables say, so the PPDs cannot drift from the
// filter. The option table gives the options with their groups, order,
// choices and defaults (rows without a group are read from the job only and
// not offered); the ribbon table the ribbon choices and the black-only
// constraints; the card geometry record the card's size, margins and
// resolution; the model table the models with their IEEE 1284 ids.
//
//   vl_gen_drv TEMPLATE OUTPUT PO_DIR
//
// Every placeholder of the template (a VL_ name between at signs) must be one of those below;
// an unknown one, a default that is not among its option's choices or a
// text holding a double quote stops the generator with a message and exit
// status 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CardGeometry.h"
#include "JobOptions.h"
#include "PpdModels.h"
#include "RibbonTypes.h"

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// A number as ppdc reads it: at most two decimals, no trailing zeros.
std::string Number(double dValue) {
    char szText[32];
    std::snprintf(szText, sizeof(szText), "%.2f", dValue);
    std::string strText = szText;
    strText.erase(strText.find_last_not_of('0') + 1);
    if (strText.back() == '.')
        strText.pop_back();
    return strText == "-0" ? "0" : strText;
}

// A text inside a drv string: a double quote would end the string early.
std::string Quoted(const std::string& strText) {
    if (strText.find('"') != std::string::npos)
        throw std::runtime_error("a text holds a double quote: " + strText);
    return strText;
}

std::string MediaName() {
    const tagCARD_GEOMETRY& Card = kCardGeometry;
    std::string strName = Number(Card.dWidthMm) + "x" + Number(Card.dHeightMm) + "mm";
    // The standard name of a size printed to its edges, which CUPS maps onto
    // the PWG media name of the plain size.
    if (Card.dMarginMm == 0.0)
        strName += ".Fullbleed";
    return strName;
}

std::string MediaLine() {
    const tagCARD_GEOMETRY& Card = kCardGeometry;
    return "#media \"" + MediaName() + "/" + Quoted(Card.lpName) + " (" + Number(Card.dWidthMm) + " x " +
           Number(Card.dHeightMm) + " mm)\" " + Number(Card.dWidthMm * kPointsPerMm) + " " +
           Number(Card.dHeightMm * kPointsPerMm);
}

std::string Margins() {
    const std::string strMargin = Number(kCardGeometry.dMarginMm * kPointsPerMm);
    return strMargin + " " + strMargin + " " + strMargin + " " + strMargin;
}

// The option's choices as value and text, in the dialog's order.
std::vector<tagJOB_CHOICE> ChoicesOf(const tagJOB_OPTION& Option, std::vector<std::string>* lpNumbers) {
    std::vector<tagJOB_CHOICE> vecChoices;
    if (Option.byId == JOBOPT_RIBBON_TYPE) {
        // The ribbons some printer ribbon fits; the others always end with
        // "Ribbon type mismatch!".
        for (size_t n = 0; n < RibbonTypeCount(); ++n)
            if (kRibbonTypes[n].nCodes != 0)
                vecChoices.push_back({kRibbonTypes[n].lpText, kRibbonTypes[n].lpLabel});
    } else if (Option.lpChoices != nullptr) {
        vecChoices.assign(Option.lpChoices, Option.lpChoices + Option.nChoices);
    } else {
        if (Option.nStep <= 0 || Option.nMin > Option.nMax)
            throw std::runtime_error(std::string(Option.lpKeyword) + ": no choices and no range with a step");
        lpNumbers->clear();
        for (int nValue = Option.nMin; nValue <= Option.nMax; nValue += Option.nStep)
            lpNumbers->push_back(std::to_string(nValue));
        for (const std::string& strNumber : *lpNumbers)
            vecChoices.push_back({strNumber.c_str(), strNumber.c_str()});
    }
    return vecChoices;
}

void WriteOption(std::ostream& Out, const tagJOB_OPTION& Option, const std::string& strIndent) {
    std::vector<std::string> vecNumbers;
    const std::vector<tagJOB_CHOICE> vecChoices = ChoicesOf(Option, &vecNumbers);
    Out << strIndent << "Option \"" << Option.lpKeyword << "/" << Quoted(Option.lpText) << "\" PickOne AnySetup "
        << JobOptionOrder(Option) << "\n";
    bool bDefault = false;
    for (const tagJOB_CHOICE& Choice : vecChoices) {
        const bool bIsDefault = std::string(Choice.lpValue) == Option.lpDefault;
        bDefault = bDefault || bIsDefault;
        Out << strIndent << "  " << (bIsDefault ? "*" : "") << "Choice \"" << Quoted(Choice.lpValue) << "/"
            << Quoted(Choice.lpText) << "\" \"\"\n";
    }
    if (!bDefault)
        throw std::runtime_error(std::string(Option.lpKeyword) + ": the default " + Option.lpDefault +
                                 " is not among the choices");
}

// The groups and options offered to model nModelNumber (0: the options every
// model reads, written once for all of them), in the groups' order and
// within a group in the table's.
std::string OptionGroups(int nModelNumber, const std::string& strIndent) {
    std::ostringstream Out;
    for (size_t g = 0; g < JobOptionGroupCount(); ++g) {
        const tagJOB_OPTION_GROUP& Group = kJobOptionGroups[g];
        bool bOpened = false;
        for (const tagJOB_OPTION& Option : kJobOptions) {
            if (JobOptionGroupOf(Option.lpPpdGroup) != &Group)
                continue;
            const bool bCommon = Option.byModels == JOBOPT_ALL_MODELS;
            if (nModelNumber == 0 ? !bCommon : (bCommon || !JobOptionApplies(Option, nModelNumber)))
                continue;
            if (!bOpened)
                Out << "\n" << strIndent << "Group \"" << Group.lpName << "/" << Quoted(Group.lpText) << "\"\n";
            bOpened = true;
            WriteOption(Out, Option, strIndent + "  ");
        }
    }
    return Out.str();
}

// Every option with a group must name a group of the group table.
void CheckGroups() {
    for (const tagJOB_OPTION& Option : kJobOptions)
        if (Option.lpPpdGroup != nullptr && JobOptionGroupOf(Option.lpPpdGroup) == nullptr)
            throw std::runtime_error(std::string(Option.lpKeyword) + ": unknown group " + Option.lpPpdGroup);
}

// A black-only ribbon has no colour panels: colour on either side excludes it.
std::string RibbonConstraints() {
    std::ostringstream Out;
    for (size_t n = 0; n < RibbonTypeCount(); ++n) {
        const tagRIBBON_TYPE& Ribbon = kRibbonTypes[n];
        if (Ribbon.nCodes == 0 || !Ribbon.bBlackOnly)
            continue;
        for (const uint8_t byColour : {JOBOPT_PRINT_YMC_FRONT, JOBOPT_PRINT_YMC_BACK})
            Out << "UIConstraints \"*" << kJobOptions[JOBOPT_RIBBON_TYPE].lpKeyword << " " << Ribbon.lpText << " *"
                << kJobOptions[byColour].lpKeyword << " 1\"\n";
    }
    return Out.str();
}

std::string Models() {
    std::ostringstream Out;
    for (size_t n = 0; n < PpdModelCount(); ++n) {
        const tagPPD_MODEL& Model = kPpdModels[n];
        Out << "\n{\n"
            << "  ModelName \"" << Quoted(Model.lpModelName) << "\"\n"
            << "  Attribute NickName \"\" \"" << Model.lpModelName << "\"\n"
            << "  Attribute \"1284DeviceID\" \"\" \"" << Quoted(PpdDeviceIdOf(Model)) << "\"\n"
            << "  PCFileName \"" << Quoted(Model.lpPcFileName) << "\"\n"
            << "  ModelNumber " << Model.nModelNumber << "\n"
            << OptionGroups(Model.nModelNumber, "  ") << "}\n";
    }
    return Out.str();
}

std::string Fill(const std::string& strTemplate, const std::map<std::string, std::string>& mapValues) {
    std::string strOut;
    size_t nPos = 0;
    for (size_t nAt = strTemplate.find("@VL_"); nAt != std::string::npos; nAt = strTemplate.find("@VL_", nPos)) {
        const size_t nEnd = strTemplate.find('@', nAt + 1);
        const std::string strName = strTemplate.substr(nAt + 1, nEnd == std::string::npos ? 0 : nEnd - nAt - 1);
        const auto it = mapValues.find(strName);
        if (nEnd == std::string::npos || it == mapValues.end())
            throw std::runtime_error("unknown placeholder in the template: " + strTemplate.substr(nAt, 40));
        strOut += strTemplate.substr(nPos, nAt - nPos) + it->second;
        nPos = nEnd + 1;
    }
    return strOut + strTemplate.substr(nPos);
}

std::string Generate(const std::string& strTemplate, const std::string& strPoDir) {
    CheckGroups();
    const std::map<std::string, std::string> mapValues = {
        {"VL_PO_DIR", strPoDir},
        {"VL_MEDIA", MediaLine()},
        {"VL_MEDIA_NAME", MediaName()},
        {"VL_MAKER", Quoted(kPpdMaker)},
        {"VL_MARGINS", Margins()},
        {"VL_DPI", std::to_string(kCardGeometry.dwDpi)},
        {"VL_RIBBON_CONSTRAINTS", RibbonConstraints()},
        {"VL_OPTIONS", OptionGroups(0, "")},
        {"VL_MODELS", Models()},
    };
    return Fill(strTemplate, mapValues);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT PO_DIR\n", argv[0]);
        return 2;
    }
    std::ifstream In(argv[1], std::ios::binary);
    if (!In) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string strTemplate((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::string strSource;
    try {
        strSource = Generate(strTemplate, argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
    Out << strSource;
    Out.close();
    if (!Out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
