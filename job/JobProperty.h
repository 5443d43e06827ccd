// The job settings record: what GetUISettings reads from the job's options
// and the printer's PPD, and what the job engine prints the cards by.
#ifndef VL_JOB_JOBPROPERTY_H
#define VL_JOB_JOBPROPERTY_H

#include <cstdint>

// The job settings record. The caller zero-fills it; GetUISettings fills it
// from the job's option string and the PPD's model number. Field order and
// widths are fixed: the job engine copies the record as a whole.
struct tagVORLA_JOB_PROPERTY_CUPS {
    uint8_t byRibbonType;   // ribbon type code, RIBBON_* (RibbonTypes.h)
    uint8_t bySharpenMode;  // 0 edges only, 1 whole image (trace only)
    int16_t shBrightness;   // sliders: -100..100, 0 unchanged
    int16_t shContrast;
    int16_t shSaturation;
    int16_t shRed;
    int16_t shGreen;
    int16_t shBlue;
    int16_t shSharpness;        // sharpening level; its low byte is used
    int16_t shGamma;            // gamma in hundredths, 100 = 1.0
    uint8_t byCardType;         // selects the unprintable area of a side
    uint8_t byPrintSide;        // bit 0 front, bit 1 back
    uint8_t byRotate180;        // bit 0 front, bit 1 back
    uint8_t byPrintYMC;         // bit 0 front, bit 1 back
    uint8_t byPrintK;           // bits 0/1 black from dark pixels or threshold; bits 2/3 error diffusion
    uint8_t byPrintKThreshold;  // bit 0 front, bit 1 back: black by threshold texture
    uint8_t byCardThick;        // card thickness; the calibration input id
    int8_t byDensityFrontYMC;
    int8_t byDensityFrontK;
    int8_t byDensityFrontO;
    int8_t byDensityFrontRK;
    int8_t byDensityBackYMC;
    int8_t byDensityBackK;
    int8_t byDensityBackO;
    int8_t byDensityBackRK;
    int8_t bySensitivityFrontYMC;
    int8_t bySensitivityFrontK;
    int8_t bySensitivityFrontO;
    int8_t bySensitivityFrontRK;
    int8_t bySensitivityBackYMC;
    int8_t bySensitivityBackK;
    int8_t bySensitivityBackO;
    int8_t bySensitivityBackRK;
    // Diagnostics, last so that the fields above keep their places.
    uint8_t byDebugImages;  // 1: the job writes its debug images under /tmp (option DebugImages=1)
    uint8_t byPpdState;     // VL_PPD_*: whether the model number came from a PPD
};

// Values of byPpdState: the PPD named by the environment variable PPD was
// read, PPD was not set, or its file could not be opened or parsed (the job
// then runs as model 0: no card thickness, no density or sensitivity trims).
enum : uint8_t {
    VL_PPD_READ = 0,
    VL_PPD_UNSET = 1,
    VL_PPD_UNREADABLE = 2,
};

#endif  // VL_JOB_JOBPROPERTY_H
