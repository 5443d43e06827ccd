// Forces the multiversioned loops' portable baseline while it lives, so a
// test can run the same comparison on both builds of a loop.
#ifndef VL_TESTS_SUPPORT_CBASELINESCOPE_H
#define VL_TESTS_SUPPORT_CBASELINESCOPE_H

#include "CpuFeatures.h"

class CBaselineScope {
public:
    // bForce false leaves the processor's choice in place (one code path for
    // tests that loop over both builds).
    explicit CBaselineScope(bool bForce = true) { VlForceBaseline(bForce); }
    ~CBaselineScope() { VlForceBaseline(false); }
    CBaselineScope(const CBaselineScope&) = delete;
    CBaselineScope& operator=(const CBaselineScope&) = delete;
};

#endif  // VL_TESTS_SUPPORT_CBASELINESCOPE_H
