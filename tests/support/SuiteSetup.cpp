#include "SuiteSetup.h"

#include <gtest/gtest-spi.h>

#include <exception>

void SuiteSetup::run(const std::function<void()>& setup)
{
    reasons_.clear();
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter keep(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        try {
            setup();
        } catch (const std::exception& error) {
            fail(std::string("the setup threw: ") + error.what());
        } catch (...) {
            fail("the setup threw an exception of an unknown type");
        }
    }
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.passed())
            continue;
        std::string where = result.file_name() ? result.file_name() : "";
        if (result.line_number() >= 0)
            where += ":" + std::to_string(result.line_number());
        fail((where.empty() ? std::string() : where + ": ") + (result.skipped() ? "skipped: " : "")
             + result.message());
    }
}

void SuiteSetup::fail(const std::string& reason)
{
    reasons_ += (reasons_.empty() ? "" : "\n") + reason;
}

::testing::AssertionResult SuiteSetup::succeeded() const
{
    if (reasons_.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the shared setup of this test group failed:\n" << reasons_;
}
