// A test program for skip_reporting_test.py, which runs it with filters: a test that passes, one
// that skips, one that fails when asked, and a fixture whose tests declare needs, one never met and
// one always met; its set-up says on the output whether it ran.
#include "QuvTest.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

TEST(SkipProbe, Passes)
{
    SUCCEED();
}

TEST(SkipProbe, Skips)
{
    GTEST_SKIP() << "skips always";
}

TEST(SkipProbe, FailsWhenAsked)
{
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QUV_SKIP_PROBE_FAIL"));
}

class SkipProbeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUV_SKIP_UNMET_NEEDS();
        std::puts("the fixture was set up");
    }
};

QUV_TEST_NEEDS(SkipProbeFixture, NeedsWhatNoMachineHas, "needs what no machine has", [] { return false; });
TEST_F(SkipProbeFixture, NeedsWhatNoMachineHas)
{
    std::puts("the test ran");
}

QUV_TEST_NEEDS(SkipProbeFixture, NeedsWhatEveryMachineHas, "needs nothing", [] { return true; });
TEST_F(SkipProbeFixture, NeedsWhatEveryMachineHas)
{
    std::puts("the test ran");
}

// A need for a test that does not exist, declared only when asked.
[[maybe_unused]] const bool strayNeed = qEnvironmentVariableIsSet("QUV_SKIP_PROBE_STRAY_NEED")
    && quvtest::DeclareTestNeed("SkipProbeFixture", "NoSuchTest", "misspelt", [] { return false; });

} // namespace
