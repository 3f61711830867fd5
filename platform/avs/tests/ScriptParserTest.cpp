/*
 * Checks the script language from source text to result, at two levels. Two tables of short
 * scripts go straight through parser and evaluator: one compares the type and content of the
 * returned value, the other the line and wording of the ScriptError that is thrown. The later
 * tests go through Script, which hands a failure back as errorText() instead of throwing, and so
 * they cover imports, files that cannot be read as scripts and the rule that a script ends in a
 * clip. Files they need are made in a temporary folder belonging to the test.
 */
#include "Script.h"
#include "CaseName.h"
#include "ScriptError.h"
#include "ScriptEvaluator.h"
#include "ScriptParser.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace avs;

namespace {

// Catches nothing, so a ScriptError from parsing or from running reaches the caller; both table
// tests depend on that. The text comes from the argument, and test.avs is only the name handed to
// the parser.
ScriptValue evaluate(const QString& text, const QString& dir = QDir::tempPath())
{
    ScriptEvaluator evaluator(dir);
    return evaluator.run(ScriptParser::parse(text, QStringLiteral("test.avs")));
}

// A failed assertion returns from this helper only: the test is marked as failed, but its body
// carries on. The file is closed when f goes out of scope, so its content is complete on return.
// It is opened without text translation, so "\r\n" is written just as given.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct ValueCase {
    const char* script;
    ScriptValue expected;
};
// GoogleTest finds this by argument-dependent lookup and so shows a failing parameter as its
// script rather than as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.script; }

class ScriptValues : public ::testing::TestWithParam<ValueCase> { };

TEST_P(ScriptValues, EvaluateToTheLanguagesTypesAndValues)
{
    const ValueCase& c = GetParam();
    ScriptValue v;
    // Caught here so that an unexpected error is reported together with the script that caused it.
    try {
        v = evaluate(QString::fromUtf8(c.script));
    } catch (const ScriptError& e) {
        FAIL() << c.script << ": " << e.what();
    }
    // The type is compared first, and fatally, because the switch reads both values by this one
    // type. A 7/2 that gave 3.0 would fail here, although the number equals the expected 3.
    ASSERT_EQ(v.type(), c.expected.type()) << c.script << " gave " << v.typeName().toStdString();
    switch (v.type()) {
    case ScriptValue::Type::Int: EXPECT_EQ(v.toInt(), c.expected.toInt()) << c.script; break;
    // Allows a difference of four units in the last place, so rounding in the final bits is no
    // failure.
    case ScriptValue::Type::Float: EXPECT_DOUBLE_EQ(v.toFloat(), c.expected.toFloat()) << c.script; break;
    case ScriptValue::Type::Bool: EXPECT_EQ(v.toBool(), c.expected.toBool()) << c.script; break;
    case ScriptValue::Type::String: EXPECT_EQ(v.toString(), c.expected.toString()) << c.script; break;
    // A clip or other kind of value has no comparison above, so it must fail here instead of
    // passing unchecked.
    default: FAIL() << "unexpected type";
    }
}

// Integer division drops the fraction towards zero: -7/2 is -3. Round takes halves away from zero:
// 3 + (-3 * 10) is -27, and 187.5 becomes 188. The unchosen branch of ?: is not run, so
// NoSuchFunction() does no harm there. $80ff00ff stays positive, 2164195583, which needs more than
// 32 signed bits. Trim counts both ends: Trim(2, 5) keeps frames 2, 3, 4 and 5. A clip standing
// alone on a line becomes last, which Trim(1, 2) then reads and replaces, leaving 2 frames.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptValues,
    ::testing::Values(
        ValueCase{"return 7/2", ScriptValue(3)}, ValueCase{"return -7/2", ScriptValue(-3)},
        ValueCase{"return 7.0/2", ScriptValue(3.5)}, ValueCase{"return 7/2.", ScriptValue(3.5)},
        ValueCase{"return 1+2*3-4", ScriptValue(3)}, ValueCase{"return (1+2)*3", ScriptValue(9)},
        ValueCase{"return 10 % 4", ScriptValue(2)}, ValueCase{"return 2 * 0.4", ScriptValue(0.8)},
        ValueCase{"return \"ab\" + \"cd\"", ScriptValue(QStringLiteral("abcd"))},
        ValueCase{"return \"\"\"say \"hi\" now\"\"\"", ScriptValue(QStringLiteral("say \"hi\" now"))},
        ValueCase{"return 3 == 3.0", ScriptValue(true)}, ValueCase{"return 2 < 1", ScriptValue(false)},
        ValueCase{"return 2 > 1", ScriptValue(true)}, ValueCase{"return \"ABC\" == \"abc\"", ScriptValue(true)},
        ValueCase{"return 1 > 0 ? 10 : 20", ScriptValue(10)},
        ValueCase{"return 1 > 2 ? 10 : 2 > 1 ? 30 : 40", ScriptValue(30)},
        ValueCase{"return true ? 1 : NoSuchFunction()", ScriptValue(1)},
        ValueCase{"return $FF0000", ScriptValue(0xFF0000)},
        ValueCase{"return $80ff00ff", ScriptValue(qint64(0x80FF00FFu))},
        ValueCase{"return Round(2.5) + Round(-2.5) * 10", ScriptValue(-27)},
        ValueCase{"return Round(15 * 12.5)", ScriptValue(188)},
        ValueCase{"return Int(-2.7)", ScriptValue(-2)}, ValueCase{"return Float(3) / 2", ScriptValue(1.5)},
        ValueCase{"x = 5\nX = x + 1\nreturn x", ScriptValue(6)},
        ValueCase{"return TRUE", ScriptValue(true)}, ValueCase{"return no", ScriptValue(false)},
        ValueCase{"# a comment\nreturn 1 # another", ScriptValue(1)},
        ValueCase{"/* two\nlines */ return 2", ScriptValue(2)},
        ValueCase{"x = 1 + \\\n  2\nreturn x", ScriptValue(3)},
        ValueCase{"x = 1\n\\ + 3\nreturn x", ScriptValue(4)},
        ValueCase{"x = Round(\n  2.4)\nreturn x", ScriptValue(2)},
        ValueCase{"return BlankClip(Length = 10).Trim(2, 5).FrameCount", ScriptValue(4)},
        ValueCase{"return blankclip.WIDTH()", ScriptValue(640)},
        ValueCase{"c = BlankClip(length=10, fps=15)\nreturn FrameRate(c) * 2", ScriptValue(30.0)},
        ValueCase{"BlankClip(length=7)\nreturn FrameCount()", ScriptValue(7)},
        ValueCase{"BlankClip(length=7)\nTrim(1, 2)\nreturn last.FrameCount", ScriptValue(2)},
        ValueCase{"c = BlankClip(length=3) ++ BlankClip(length=4)\nreturn c.FrameCount", ScriptValue(7)},
        ValueCase{"c = BlankClip(width=320, height=240)\nreturn Audiochannels(c)==0?1:2", ScriptValue(2)}),
    [](const auto& info) { return caseName(info.index, info.param.script); });

// The line counts from 1. The fragment need only occur somewhere in the message, in upper or lower
// case.
struct ErrorCase {
    const char* script;
    int line;
    const char* fragment;
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.script; }

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> { };

TEST_P(ScriptErrors, NameTheirLineAndReason)
{
    const ErrorCase& c = GetParam();
    try {
        evaluate(QString::fromUtf8(c.script));
        // Reached only if evaluate() returned normally. FAIL() leaves the test by a return, so the
        // handler below is not involved.
        FAIL() << c.script << " did not fail";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), c.line) << e.what();
        // The reason is looked for in message() and the position in what(), so a what() that lost
        // its line number would be noticed even with the reason intact.
        EXPECT_TRUE(e.message().contains(QLatin1String(c.fragment), Qt::CaseInsensitive))
            << "\"" << e.what() << "\" lacks \"" << c.fragment << "\"";
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("line %1").arg(c.line))) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptErrors,
    ::testing::Values(
        ErrorCase{"x = 1\n\nreturn Foo(1)", 3, "unknown function Foo"},
        ErrorCase{"a = 1\nreturn a +", 2, "expected a value"},
        ErrorCase{"x = 1\ny = \"abc", 2, "never closed"},
        ErrorCase{"x = 1\nreturn Overlay(BlankClip, BlankClip, opacity=1.5)", 2, "opacity of 1.5"},
        ErrorCase{"c = BlankClip\nreturn TransWipe(c, c, 5, \"sideways\")", 2, "unknown value \"sideways\""},
        ErrorCase{"c = BlankClip\nreturn TransPeel(c, c, 5, \"up\", \"60\")", 2, "must be a number"},
        ErrorCase{"c = BlankClip\nreturn TransTwinDoors(c, c, 5, \"yes\")", 2, "must be true or false"},
        ErrorCase{"c = BlankClip\nreturn ColorKeyMask(c, $FF0000, 300)", 2, "outside 0 to 255"},
        ErrorCase{"LoadPlugin(\"C:\\x\\evil.dll\")", 1, "unknown plug-in"},
        ErrorCase{"return 1 / 0", 1, "division by zero"},
        ErrorCase{"return 1 ? 2 : 3", 1, "must be a bool"},
        ErrorCase{"c = BlankClip\n\nreturn Trim(c, 3)", 3, "argument last_frame is missing"},
        ErrorCase{"return BlankClip(lenght=3)", 1, "no argument named lenght"},
        ErrorCase{"return BlankClip(length=\"3\")", 1, "must be int"},
        ErrorCase{"return \"a\" + 1", 1, "cannot join"},
        ErrorCase{"x = 1\nreturn nothing_here", 2, "unknown name nothing_here"},
        ErrorCase{"function f() {\nreturn 1\n}", 1, "not supported"},
        ErrorCase{"return Dissolve(BlankClip, BlankClip(width=320), 5)", 1, "pictures differ"},
        ErrorCase{"x = 1 2", 1, "unexpected"},
        ErrorCase{"return 99999999999", 1, "out of range"},
        ErrorCase{"x = (1 +\n2\nreturn x", 3, "expected"},
        ErrorCase{"x = \n", 1, "nothing is assigned"},
        ErrorCase{"x = 1 @ 2", 1, "unexpected character"},
        ErrorCase{"\n\nc = AVISource(\"/no/such/file.avi\")", 3, "does not exist"},
        ErrorCase{"return BlankClip.Crop(0, 0, 700, 10)", 1, "outside"},
        ErrorCase{"c = BlankClip ++ 3", 1, "cannot join"}),
    [](const auto& info) { return caseName(info.index, info.param.script); });

TEST(ScriptImport, RunsOtherScriptsInTheSameVariablesAndKnowsTheBuiltInLibraries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    writeFile(dir.filePath(QStringLiteral("sub/inner.avs")), "v = 5\r\nreturn BlankClip(length=v)\r\n");
    // The shared.avsi, jdl-util.avsi and TransAll.dll paths lead to nothing this test creates, so
    // the script can be valid only if they are recognised by name. The path sub\inner.avs does
    // exist and must be found despite its backslash.
    const QString main = QStringLiteral(
        "Import (\"C:\\Program Files\\App\\scripts\\shared.avsi\")\r\n\r\n"
        "Import (\"/elsewhere/jdl-util.avsi\")\r\n"
        "LoadPlugin(\"/app/scripts/TransAll.dll\")\r\n"
        "c = Import(\"sub\\inner.avs\")\r\n"
        "return c.Trim(0, v - 2)\r\n");
    const Script script = Script::fromText(main, dir.path(), QStringLiteral("main.avs"));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    // v is set inside inner.avs and read here, which shows that the variables are shared: Trim(0,
    // 5 - 2) keeps frames 0 to 3, which is 4.
    EXPECT_EQ(script.info().frameCount, 4);
}

TEST(ScriptImport, ReportsFaultsInTheImportedFileWithItsOwnLine)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("bad.avs")), "x = 1\nreturn Trim(x)\n");
    const Script script = Script::fromText(QStringLiteral("\nImport(\"bad.avs\")"), dir.path(), QStringLiteral("main.avs"));
    ASSERT_FALSE(script.isValid());
    EXPECT_TRUE(script.errorText().contains(QStringLiteral("bad.avs, line 2"))) << script.errorText().toStdString();
}

TEST(ScriptImport, ImportOfAMissingOrRecursiveScriptFails)
{
    QTemporaryDir dir;
    // Each run of this script imports it again, so only a limit on nesting can end it; the
    // expected message speaks of depth.
    writeFile(dir.filePath(QStringLiteral("self.avs")), "Import(\"self.avs\")\n");
    const Script missing = Script::fromText(QStringLiteral("Import(\"gone.avs\")"), dir.path());
    EXPECT_TRUE(missing.errorText().contains(QStringLiteral("does not exist"))) << missing.errorText().toStdString();
    const Script recursive = Script::fromFile(dir.filePath(QStringLiteral("self.avs")));
    EXPECT_TRUE(recursive.errorText().contains(QStringLiteral("deep"))) << recursive.errorText().toStdString();
}

// A script named by Import or opened as a source that is a pipe, a socket or a device is
// refused at once with that reason: never opened, so never waited on nor read without end.
TEST(ScriptImport, AScriptThatIsNoRegularFileIsRefusedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe.avs"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString socket = dir.filePath(QStringLiteral("socket.avs"));
    testsupport::SocketFile listening(socket);
    ASSERT_TRUE(listening.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.avs")));
    // Whole messages are compared, which fixes the line, the function name, the resolved path and
    // the reason together. The missing file is included to show that it keeps a reason of its own.
    const struct {
        QString line;
        QString error;
    } cases[] = {
        {"Import(\"pipe.avs\")", "main.avs, line 1: Import: \"" + pipe + "\" is not a regular file"},
        {"Import(\"socket.avs\")", "main.avs, line 1: Import: \"" + socket + "\" is not a regular file"},
        {"Import(\"/dev/zero\")", "main.avs, line 1: Import: \"/dev/zero\" is not a regular file"},
        {"Import(\"folder.avs\")",
            "main.avs, line 1: Import: \"" + dir.filePath(QStringLiteral("folder.avs")) + "\" is not a regular file"},
        {"Import(\"gone.avs\")",
            "main.avs, line 1: Import: \"" + dir.filePath(QStringLiteral("gone.avs")) + "\" does not exist"},
        {"AVISource(\"pipe.avs\")", "main.avs, line 1: AVISource: \"" + pipe + "\" is not a regular file"},
        // Media sources too.
        {"AVISource(\"/dev/zero\")", "main.avs, line 1: AVISource: \"/dev/zero\" is not a regular file"},
        {"ImageSource(\"socket.avs\")", "main.avs, line 1: ImageSource: \"" + socket + "\" is not a regular file"},
    };
    // Opening a pipe for reading blocks until something opens it for writing, so a reader that did
    // open it would hang the test. The watchdog has to exist before the first case, and is asked
    // whether it fired only after the last.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const auto& c : cases) {
        const Script script = Script::fromText(c.line, dir.path(), QStringLiteral("main.avs"));
        EXPECT_EQ(script.errorText().toStdString(), c.error.toStdString());
    }
    // The script itself, opened by name.
    EXPECT_EQ(Script::fromFile(pipe).errorText().toStdString(),
              ("cannot open script \"" + pipe + "\": it is not a regular file").toStdString());
    EXPECT_FALSE(watchdog.fired()) << "a script reader waited in open() for a writer of the pipe";
}

TEST(ScriptResult, AScriptMustReturnAClip)
{
    const Script number = Script::fromText(QStringLiteral("return 3"), QDir::tempPath());
    EXPECT_FALSE(number.isValid());
    EXPECT_TRUE(number.errorText().contains(QStringLiteral("not a clip")));
    EXPECT_EQ(number.duration(), 0.0);
    // There is no return, so the clip left by the last expression is the result. Its 48 frames
    // last 2.0 seconds at BlankClip's default of 24 frames a second.
    const Script implicit = Script::fromText(QStringLiteral("BlankClip(length=48)"), QDir::tempPath());
    ASSERT_TRUE(implicit.isValid()) << implicit.errorText().toStdString();
    EXPECT_DOUBLE_EQ(implicit.duration(), 2.0);
}

} // namespace
