// A deliberately broken test program for the harness test: each group shows one way in
// which a test can fail to prove anything. The harness test runs them through the test
// command's judging, which must fail every group but the first.

#include "SuiteSetup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Passing, Works)
{
    EXPECT_EQ(2 + 2, 4);
}

// The shared setup fails through SuiteSetup: each test of the group fails with the reason.
class RecordedSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] { ASSERT_TRUE(false) << "the sample's tool is missing on purpose"; });
    }
    void SetUp() override { ASSERT_TRUE(s_setup.succeeded()); }
    static inline SuiteSetup s_setup;
};

TEST_F(RecordedSetup, First)
{
    SUCCEED();
}

TEST_F(RecordedSetup, Second)
{
    SUCCEED();
}

// An exception in the shared setup counts as its failure too.
class ThrowingSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] { throw std::runtime_error("the sample's server refused on purpose"); });
    }
    void SetUp() override { ASSERT_TRUE(s_setup.succeeded()); }
    static inline SuiteSetup s_setup;
};

TEST_F(ThrowingSetup, Only)
{
    SUCCEED();
}

// The shared setup fails straight in SetUpTestSuite: GoogleTest skips every test of the
// group, and the judging must still fail the run.
class PlainSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FAIL() << "the sample's plain setup failed on purpose"; }
};

TEST_F(PlainSetup, Only)
{
    SUCCEED();
}

// A skipped test (the suite's own tests never skip).
TEST(Skipping, Only)
{
    GTEST_SKIP() << "the sample skipped on purpose";
}

// A disabled test.
TEST(Disabled, DISABLED_Only)
{
    SUCCEED();
}

}  // namespace
