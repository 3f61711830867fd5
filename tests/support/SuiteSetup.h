#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The shared setup of a test group (its SetUpTestSuite), made so that a failure there
// fails every test of the group. GoogleTest on its own reports such a failure as each
// test skipped, and a skipped test looks like a passed one to ctest.
//
// SetUpTestSuite runs its work through run(): assertions, FAIL() and exceptions inside
// it are kept, not reported. SetUp() then asserts succeeded(), which fails each test of
// the group with every kept reason:
//
//   static void SetUpTestSuite() { s_setup.run([] { ASSERT_TRUE(startServer()) << why; }); }
//   void SetUp() override { ASSERT_TRUE(s_setup.succeeded()); }
//   static inline SuiteSetup s_setup;
class SuiteSetup {
public:
    // Runs the group's setup, forgetting the reasons of an earlier run.
    void run(const std::function<void()>& setup);
    // Records a reason without an assertion.
    void fail(const std::string& reason);
    // Success, or failure carrying every recorded reason.
    ::testing::AssertionResult succeeded() const;

private:
    std::string reasons_;
};
