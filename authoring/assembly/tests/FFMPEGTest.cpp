/*
 * Works the console window through its widgets: a command line goes into cmdBox, a click on
 * Command1 runs it, and the results are read from outputBox and from the messages the prompter
 * recorded. The click returns only when the run is over, so the checks can follow it directly.
 * While a program runs, the same button stops it.
 */
#include "FFMPEG.h"

#include "ScriptedPrompter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("my tools")));
        QFile file(program());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '[%s]\\n' \"$@\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        console.show();
    }

    QString program() const { return folder.path() + QStringLiteral("/my tools/show args"); }

    QTemporaryDir folder { QDir::tempPath() + QStringLiteral("/console XXXXXX") };
    // Declared before console, so the prompter is in place while the window is built and is
    // destroyed after it.
    ScopedScriptedPrompter prompter;
    FFMPEG console;
};

TEST_F(ConsoleTest, RunsOnlyTheNamedProgramWithItsArgumentsAndShowsItsOutput)
{
    // The quotes group words and are dropped; everything after the program's path is plain
    // argument text, including the signs a shell would act on.
    console.cmdBox()->setText(
        QStringLiteral("\"%1\" \"a b\" c $HOME ; echo hi | cat > x `id`").arg(program()));
    console.Command1()->click();

    EXPECT_EQ(console.outputBox()->toPlainText().toStdString(),
        "[a b]\n[c]\n[$HOME]\n[;]\n[echo]\n[hi]\n[|]\n[cat]\n[>]\n[x]\n[`id`]\n\n[exit code 0]\n");
    // A shell would have taken "> x" as a redirection and created this file in the current folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("x"))));
    EXPECT_EQ(prompter->messages(), QStringList { QStringLiteral("Done") });
    EXPECT_EQ(console.Command1()->text(), QStringLiteral("Encode"));
}

TEST_F(ConsoleTest, AnEmptyLineRunsNothingAndIsDone)
{
    console.cmdBox()->setText(QStringLiteral("   "));
    console.Command1()->click();
    EXPECT_EQ(prompter->messages(), QStringList { QStringLiteral("Done") });
    // Not even an exit code line appears, since no program ran.
    EXPECT_TRUE(console.outputBox()->toPlainText().isEmpty());
}

TEST_F(ConsoleTest, AProgramThatCannotStartIsReportedNotDone)
{
    console.cmdBox()->setText(QStringLiteral("/no/such/ffmpeg -i in.avi out.avi"));
    console.Command1()->click();
    // Exactly one message: the error is not followed by "Done".
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(
        prompter->messages().first().startsWith(QStringLiteral("Could not start /no/such/ffmpeg")))
        << prompter->messages().first().toStdString();
}

TEST_F(ConsoleTest, PressingTheButtonAgainStopsTheProgram)
{
    console.cmdBox()->setText(QStringLiteral("sleep 30"));
    // Has to be set up before the click below, which does not return until the program ends. The
    // callback runs from inside that wait, so its own click is nested in the first one.
    QTimer::singleShot(200, &console, [this] {
        EXPECT_EQ(console.Command1()->text(), QStringLiteral("Stop"));
        console.Command1()->click();
    });
    QElapsedTimer clock;
    clock.start();
    console.Command1()->click();
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().startsWith(QStringLiteral("sleep was stopped")))
        << prompter->messages().first().toStdString();
    EXPECT_EQ(console.Command1()->text(), QStringLiteral("Encode"));
}

} // namespace
