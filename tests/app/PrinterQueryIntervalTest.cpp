// When the application may ask a card printer for its state: one question
// at a time, none within 30 seconds of one the printer was asked, and at
// once again after one that could not reach the printer (a job held it).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "PrinterQuery.h"

namespace {

using std::chrono::seconds;

// One call at t0 + nAt seconds: Begin (expecting bAllowed), or End.
struct tagSTEP {
    enum { BEGIN, END_ASKED, END_NOT_ASKED } nCall;
    int nAt;
    bool bAllowed;  // Begin's answer
};

struct tagINTERVAL_CASE {
    const char* lpName;
    std::vector<tagSTEP> vecSteps;
};

const tagINTERVAL_CASE kCases[] = {
    {"FirstQuestionAtOnce", {{tagSTEP::BEGIN, 0, true}}},
    {"OneAtATime", {{tagSTEP::BEGIN, 0, true}, {tagSTEP::BEGIN, 1, false}, {tagSTEP::BEGIN, 100, false}}},
    {"ThirtySecondsAfterTheAnswer",
     {{tagSTEP::BEGIN, 0, true},
      {tagSTEP::END_ASKED, 10, false},
      {tagSTEP::BEGIN, 39, false},
      {tagSTEP::BEGIN, 40, true}}},
    {"AgainAtOnceWhenTheDeviceWasBusy",
     {{tagSTEP::BEGIN, 0, true}, {tagSTEP::END_NOT_ASKED, 1, false}, {tagSTEP::BEGIN, 2, true}}},
    // A question that could not reach the printer keeps the time of the
    // last one that did.
    {"BusyDeviceKeepsTheLastAnswersTime",
     {{tagSTEP::BEGIN, 0, true},
      {tagSTEP::END_ASKED, 0, false},
      {tagSTEP::BEGIN, 30, true},
      {tagSTEP::END_NOT_ASKED, 31, false},
      {tagSTEP::BEGIN, 32, true}}},
};

void PrintTo(const tagINTERVAL_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

class CPrinterQueryIntervalTest : public testing::TestWithParam<tagINTERVAL_CASE> {};

}  // namespace

TEST_P(CPrinterQueryIntervalTest, AllowsQuestionsAsTheIntervalSays) {
    CPrinterQuery Query;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < GetParam().vecSteps.size(); ++i) {
        const tagSTEP& Step = GetParam().vecSteps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        const auto t = t0 + seconds(Step.nAt);
        if (Step.nCall == tagSTEP::BEGIN)
            EXPECT_EQ(Step.bAllowed, Query.Begin(t));
        else
            Query.End(t, Step.nCall == tagSTEP::END_ASKED);
    }
}

INSTANTIATE_TEST_SUITE_P(Interval, CPrinterQueryIntervalTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tagINTERVAL_CASE>& Info) { return Info.param.lpName; });
