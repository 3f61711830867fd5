#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

// Tests run inside a QApplication so that widgets, timers and event loops work.
// Without a display, Qt's offscreen platform is used.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // A skipped test has not shown that anything works: the program fails.
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (skipped > 0) {
        std::fprintf(stderr, "error: %d test(s) skipped; a skipped test counts as failed\n", skipped);
        return 1;
    }
    return status;
}
