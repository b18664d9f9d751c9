// The rate and the time left: how the figures are written, and what the
// estimator makes of the bytes it is fed over time. How the window feeds it
// and shows the line is in progress_window_test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "progress/rate.h"

namespace {

TEST(RateTextTest, WritesDecimalUnitsWithoutEverShowingZero) {
    struct Case {
        double bytesPerSecond;
        const wchar_t* text;
    } cases[] = {
        {0, L""},
        {-5, L""},
        {std::nan(""), L""},
        {999.4, L""},  // no drive that works is this slow: not a rate worth showing
        {1000, L"1 KB/s"},
        {350400, L"350 KB/s"},
        {999499, L"999 KB/s"},
        {999500, L"1.0 MB/s"},  // rounds into the next unit, not to "1000 KB/s"
        {2097152, L"2.1 MB/s"},
        {20600000, L"20.6 MB/s"},
        {20971520, L"21.0 MB/s"},
        {99949999, L"99.9 MB/s"},
        {99950000, L"100 MB/s"},
        {127700000, L"128 MB/s"},
        {2.5e9, L"2500 MB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        EXPECT_EQ(progress::rateText(c.bytesPerSecond), c.text);
    }
}

TEST(RateTextTest, TimeLeftInSecondsThenFivesThenMinutesThenHours) {
    struct Case {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L""},
        {-1, L""},
        {std::nan(""), L""},
        {0.2, L"about 1 s left"},
        {9, L"about 9 s left"},
        {9.01, L"about 10 s left"},
        {38, L"about 40 s left"},
        {55, L"about 55 s left"},
        {55.5, L"about 1 min left"},  // never "about 60 s left"
        {89, L"about 1 min left"},
        {90, L"about 2 min left"},
        {180, L"about 3 min left"},
        {3569, L"about 59 min left"},
        {3570, L"about 1 h left"},
        {4800, L"about 1 h 20 min left"},
        {36000, L"about 10 h left"},
        {std::numeric_limits<double>::infinity(), L"about 277777 h 47 min left"},  // bounded, never wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(progress::timeLeftText(c.seconds), c.text);
    }
}

TEST(RateEstimateTest, StartsWithTheFirstSampleAndLearnsOnlyFromMoves) {
    progress::RateEstimate estimate;
    EXPECT_EQ(progress::bytesPerSecond(estimate), 0);
    EXPECT_EQ(progress::rateLine(estimate, 100000, 0, 100, false), L"") << "nothing fed yet";

    progress::addRateSample(estimate, 1000, 5000);
    EXPECT_EQ(estimate.startTick, 1000u);
    EXPECT_EQ(progress::bytesPerSecond(estimate), 0) << "one sample is no rate";
    // Bytes within the same millisecond, no bytes, or fewer bytes: no move.
    progress::addRateSample(estimate, 1000, 9000);
    progress::addRateSample(estimate, 1400, 5000);
    progress::addRateSample(estimate, 1600, 4000);
    EXPECT_EQ(progress::bytesPerSecond(estimate), 0);
    // The first move spans the time since the last one.
    progress::addRateSample(estimate, 2000, 1005000);
    EXPECT_DOUBLE_EQ(progress::bytesPerSecond(estimate), 1000000);
    EXPECT_EQ(estimate.lastMoveTick, 2000u);
    // The same rate in other strides leaves it as it is.
    progress::addRateSample(estimate, 2100, 1105000);
    progress::addRateSample(estimate, 4100, 3105000);
    EXPECT_NEAR(progress::bytesPerSecond(estimate), 1000000, 1e-6);
}

}  // namespace
