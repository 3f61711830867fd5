// Scripts out of all proportion: nesting far beyond what anyone writes, chains of
// thousands of operators, and counts and rates past the range of 64-bit numbers. Each ends
// with a clear error or a result, quickly and without exhausting the stack.
#include "Script.h"
#include "CaseName.h"
#include "Deadline.h"
#include "ScriptBudget.h"
#include "ScriptError.h"
#include "ScriptParser.h"
#include "TestMedia.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace avs;

namespace {

constexpr int kDeep = 10000;

QString repeated(const char* piece, int times)
{
    return QString::fromLatin1(piece).repeated(times);
}

struct DeepCase {
    const char* name;
    std::function<QString()> script;
};
void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

class DeepScripts : public ::testing::TestWithParam<DeepCase> { };

TEST_P(DeepScripts, EndWithAClearError)
{
    const QString text = GetParam().script();
    try {
        ScriptParser::parse(text, QStringLiteral("deep.avs"));
        FAIL() << GetParam().name << " parsed";
    } catch (const ScriptError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("nest"))) << e.what();
        EXPECT_EQ(e.line(), 1) << e.what();
    }
    const QTemporaryDir dir;
    const Script script = Script::fromText(text, dir.path(), QStringLiteral("deep.avs"));
    EXPECT_FALSE(script.isValid());
    EXPECT_TRUE(script.errorText().contains(QLatin1String("deep.avs, line 1: expressions nest more than")))
        << script.errorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepScripts,
    ::testing::Values(
        DeepCase{"parentheses", [] { return "return " + repeated("(", kDeep) + "1" + repeated(")", kDeep); }},
        DeepCase{"minus signs", [] { return "return " + repeated("-", kDeep) + "1"; }},
        DeepCase{"negations", [] { return "return " + repeated("!", kDeep) + "true"; }},
        DeepCase{"calls", [] { return "return " + repeated("Int(", kDeep) + "1" + repeated(")", kDeep); }},
        DeepCase{"named arguments", [] { return "return " + repeated("BlankClip(clip=", kDeep) + "BlankClip" + repeated(")", kDeep); }},
        DeepCase{"conditions", [] { return "return " + repeated("true ? ", kDeep) + "1" + repeated(" : 0", kDeep); }},
        DeepCase{"else branches", [] { return "return " + repeated("false ? 0 : ", kDeep) + "1"; }},
        DeepCase{"method calls", [] { return "return BlankClip" + repeated(".Trim(0, 1)", kDeep); }},
        DeepCase{"right operands", [] { return "return " + repeated("1 + (", kDeep) + "1" + repeated(")", kDeep); }}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(LongChains, OfOperatorsEvaluateWithoutNesting)
{
    // The scripts join one picture per slide with ++, and a presentation holds up to
    // 32,767 slides.
    const QTemporaryDir dir;
    const Script sum = Script::fromText("v = BlankClip(length=" + repeated("1+", 40000) + "1)\nreturn v",
                                        dir.path());
    ASSERT_TRUE(sum.isValid()) << sum.errorText().toStdString();
    EXPECT_EQ(sum.info().frameCount, 40001);

    const Script joined = Script::fromText("s = BlankClip(length=2, fps=15)\nreturn s" + repeated(" ++ s", 3000),
                                           dir.path());
    ASSERT_TRUE(joined.isValid()) << joined.errorText().toStdString();
    EXPECT_EQ(joined.info().frameCount, 6002);
    EXPECT_EQ(joined.info().audioSamples, 6002 * 44100 / 15);

    // Rendering walks the clip graph: one stacked beyond what it can walk is refused.
    const Script tooDeep = Script::fromText("s = BlankClip(length=2, fps=15)\nreturn s" + repeated(" ++ s", 5000),
                                            dir.path(), QStringLiteral("long.avs"));
    EXPECT_FALSE(tooDeep.isValid());
    EXPECT_TRUE(tooDeep.errorText().startsWith(QLatin1String("long.avs, line 2: AlignedSplice: the clip is made in more than 4000 steps")))
        << tooDeep.errorText().toStdString();
}

TEST(LongRolls, OfCreditsEndWithAClearError)
{
    const QTemporaryDir dir;
    const QString credit = QStringLiteral("u = AddCredit(u, \"Title\", \"Name\", 1, 1, size=10, speed=2)\n");
    const Script roll = Script::fromText("u = BlankClip(length=100)\n" + credit.repeated(1000) + "return u", dir.path());
    ASSERT_TRUE(roll.isValid()) << roll.errorText().toStdString();
    const Script tooLong = Script::fromText("u = BlankClip(length=100)\n" + credit.repeated(1001) + "return u", dir.path(),
                                            QStringLiteral("roll.avs"));
    EXPECT_EQ(tooLong.errorText(), QStringLiteral("roll.avs, line 1002: AddCredit: a roll holds at most 1000 credits"));
}

// Sixteen scripts, each importing the next four times: the last would run 4^15 times.
TEST(ImportsOfImports, EndWithAClearErrorAfterAThousandScripts)
{
    const QTemporaryDir dir;
    for (int k = 0; k < 16; ++k) {
        QFile file(dir.filePath(QStringLiteral("s%1.avs").arg(k)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(k == 15 ? QByteArray("x = 1\n") : QStringLiteral("Import(\"s%1.avs\")\n").arg(k + 1).repeated(4).toUtf8());
    }
    const Script script = Script::fromText(QStringLiteral("Import(\"s0.avs\")\nreturn BlankClip"), dir.path());
    EXPECT_FALSE(script.isValid());
    EXPECT_TRUE(script.errorText().contains(QLatin1String("scripts open other scripts more than 1000 times in all")))
        << script.errorText().toStdString();
}

struct HugeCase {
    const char* script;
    const char* fragment; // of the error
};
void PrintTo(const HugeCase& c, std::ostream* out) { *out << c.script; }

class HugeCounts : public ::testing::TestWithParam<HugeCase> { };

TEST_P(HugeCounts, EndWithAClearError)
{
    const QTemporaryDir dir;
    const Script script = Script::fromText(QString::fromUtf8(GetParam().script), dir.path(), QStringLiteral("huge.avs"));
    ASSERT_FALSE(script.isValid()) << GetParam().script << " gave " << script.info().describe().toStdString();
    EXPECT_TRUE(script.errorText().contains(QLatin1String(GetParam().fragment)))
        << "\"" << script.errorText().toStdString() << "\" lacks \"" << GetParam().fragment << "\"";
    EXPECT_TRUE(script.errorText().startsWith(QLatin1String("huge.avs, line "))) << script.errorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HugeCounts,
    ::testing::Values(
        // Whole numbers past 2^63.
        HugeCase{"return BlankClip(length=2147483647 * 2147483647 * 4)", "out of the range of whole numbers"},
        HugeCase{"big = 2147483647 * 2147483647 * 2\nreturn BlankClip(length=big + big)", "out of the range"},
        HugeCase{"small = 0 - 2147483647 * 2147483647 * 2 - 2147483647 * 4 - 2\nreturn BlankClip(length=-small)",
                 "out of the range"},
        HugeCase{"small = 0 - 2147483647 * 2147483647 * 2 - 2147483647 * 4 - 2\nreturn BlankClip(length=small / -1)",
                 "out of the range"},
        HugeCase{"return BlankClip(length=Int(1000000000.0 * 1000000000.0 * 1000000000.0 * 1000000000.0))", "out of the range"},
        HugeCase{"return BlankClip(length=Round(-10000000000.0 * 1000000000.0))", "out of the range"},
        // Sample counts past 2^63: frames × rate beyond 64 bits.
        HugeCase{"return BlankClip(length=2147483647 * 2147483647, audio_rate=48000)", "frames is not possible"},
        HugeCase{"return BlankClip(length=2000000000, fps=1, fps_denominator=2000000000, audio_rate=2000000000)",
                 "samples is not possible"},
        HugeCase{"c = BlankClip(length=2000000000, audio_rate=2000000000)\nreturn c", "samples is not possible"},
        HugeCase{"c = BlankClip(length=2000000000)\nreturn c ++ c ++ c", "frames is not possible"},
        HugeCase{"c = BlankClip(length=2000000000)\nreturn Dissolve(c, c, c, 10)", "frames is not possible"},
        HugeCase{"return BlankClip(length=2000000000).ChangeFPS(2000000000, 1)", "frames is not possible"},
        HugeCase{"return BlankClip.ChangeFPS(1, 2147483647 * 2147483647)", "frame rate is not possible"},
        HugeCase{"return BlankClip(fps=3, fps_denominator=2147483647 * 2147483647)", "not possible"},
        HugeCase{"return BlankClip(fps=1000000000.0 * 1000000000.0 * 1000000000.0 * 1000000000.0, fps_denominator=1)", "not possible"},
        HugeCase{"return BlankClip(audio_rate=2147483647 * 2147483647)", "sound format is not possible"},
        HugeCase{"return BlankClip(width=65536 * 65536 + 640)", "not possible"},
        // Pictures that ffmpeg could not hold in memory, or not encode at all.
        HugeCase{"return BlankClip(width=8192, height=8192)", "a picture of 8192 x 8192 is too large to render"},
        HugeCase{"return BlankClip(width=16384, height=16384)", "a picture of 16384 x 16384 is too large to render"},
        HugeCase{"return BlankClip(width=16384, height=2048)", "too large to render"},
        HugeCase{"return BlankClip.BilinearResize(8192, 4096)", "too large to render"},
        HugeCase{"return BlankClip.ResizeMaintainAspectRatio(8192, 8192)", "too large to render"},
        HugeCase{"return BlankClip.DelayAudio(1000000000.0 * 1000000000.0 * 1000000000.0 * 1000000000.0)", "delay"},
        HugeCase{"return BlankClip.Crop(0 - 2147483647 * 2147483647, 0, 0, 0)", "outside"},
        HugeCase{"return BlankClip.BilinearResize(320, 240, src_left=-1000000000.0 * 1000000000.0 * 1000000000.0 * 1000000000.0)", "outside"}),
    [](const auto& info) { return caseName(info.index, info.param.script); });

struct BoundedCase {
    const char* script;
    qint64 frames;
    qint64 samples; // at BlankClip's 24 fps and 44,100 Hz
};
void PrintTo(const BoundedCase& c, std::ostream* out) { *out << c.script; }

class BoundedCounts : public ::testing::TestWithParam<BoundedCase> { };

// Cuts far outside a clip stay inside it.
TEST_P(BoundedCounts, GiveAResult)
{
    const QTemporaryDir dir;
    const Script script = Script::fromText(QString::fromUtf8(GetParam().script), dir.path());
    ASSERT_TRUE(script.isValid()) << GetParam().script << ": " << script.errorText().toStdString();
    EXPECT_EQ(script.info().frameCount, GetParam().frames) << GetParam().script;
    EXPECT_EQ(script.info().audioSamples, GetParam().samples) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundedCounts,
    ::testing::Values(
        // The smallest whole number, -2^63, as a length.
        BoundedCase{"return BlankClip(length=100).Trim(5, 0 - 2147483647 * 2147483647 * 2 - 2147483647 * 4 - 2)", 95, 174562},
        BoundedCase{"return BlankClip(length=100).Trim(2147483647 * 2147483647 * 2, 0)", 0, 0},
        BoundedCase{"return BlankClip(length=100).Trim2(5, length=2147483647 * 2147483647 * 2)", 95, 174562},
        BoundedCase{"return BlankClip(length=100).FadeIO(2147483647 * 2147483647)", 100, 183750},
        BoundedCase{"c = BlankClip(length=100)\nreturn Dissolve(c, c, 2147483647 * 2147483647)", 100, 183750}),
    [](const auto& info) { return caseName(info.index, info.param.script); });

// A string doubled line after line: 2^20 characters are allowed, the next doubling is not.
TEST(LongStrings, EndWithAClearError)
{
    const QTemporaryDir dir;
    const QString doubling = QStringLiteral("s = s + s\n");
    const Script allowed = Script::fromText("s = \"ab\"\n" + doubling.repeated(19) + "return BlankClip", dir.path());
    EXPECT_TRUE(allowed.isValid()) << allowed.errorText().toStdString();

    const Script tooLong = Script::fromText("s = \"ab\"\n" + doubling.repeated(39) + "return BlankClip", dir.path(),
                                            QStringLiteral("strings.avs"));
    EXPECT_EQ(tooLong.errorText(),
              QStringLiteral("strings.avs, line 21: + would make a string of 2097152 characters (at most 1048576)"));
}

// Scripts of a few lines that make far more than any script of the system: each is
// refused once what it has made passes the evaluation's bound, naming the line that
// would take it further. Each would take a few hundred megabytes without the bound.
using ScriptFiles = std::vector<std::pair<QString, QString>>; // name, text; "hostile.avs" is run

struct HostileCase {
    const char* name;
    std::function<ScriptFiles()> files; // made when the case runs: some are megabytes
    const char* file;  // the script whose line the error names
    const char* line;  // a part of that line
    const char* error; // the message after "line N: "; %1 is the scripts' folder
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

// s = a string of 1,000,000 characters, made in a few lines.
QString millionCharacters()
{
    return QStringLiteral("s = \"aaaaa\"\n") + QStringLiteral("s = s + s + s + s + s\n").repeated(5)
           + QStringLiteral("s = s + s\n").repeated(6);
}

// count lines of pattern, each with %1 replaced by its number.
QString numbered(const QString& pattern, int count)
{
    QString text;
    for (int k = 1; k <= count; ++k)
        text += pattern.arg(k) + QLatin1Char('\n');
    return text;
}

void writeScripts(const QTemporaryDir& dir, const ScriptFiles& files)
{
    for (const auto& [name, text] : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.toUtf8()), text.toUtf8().size());
    }
}

class HostileScripts : public ::testing::TestWithParam<HostileCase> { };

TEST_P(HostileScripts, AreRefusedAtTheLineThatPassesTheBound)
{
    const HostileCase& c = GetParam();
    const QTemporaryDir dir;
    writeScripts(dir, c.files());
    const Script script = Script::fromFile(dir.filePath(QStringLiteral("hostile.avs")));
    ASSERT_FALSE(script.isValid()) << c.name << " gave " << script.info().describe().toStdString();

    static const QRegularExpression where(QStringLiteral("^(.*), line (\\d+): (.*)$"));
    const QRegularExpressionMatch m = where.match(script.errorText());
    ASSERT_TRUE(m.hasMatch()) << script.errorText().toStdString();
    EXPECT_EQ(m.captured(1), dir.filePath(QString::fromLatin1(c.file))) << script.errorText().toStdString();
    EXPECT_EQ(m.captured(3), QString::fromLatin1(c.error).replace(QLatin1String("%1"), dir.path()));
    QFile named(m.captured(1));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(named.readAll()).split(QLatin1Char('\n'));
    const int line = m.captured(2).toInt();
    ASSERT_LE(line, lines.size());
    EXPECT_TRUE(lines[line - 1].contains(QLatin1String(c.line)))
        << "line " << line << " is \"" << lines[line - 1].left(200).toStdString() << "\"";
}

// The script alone, or with the scripts it imports.
ScriptFiles hostile(const QString& script, const ScriptFiles& imports = {})
{
    ScriptFiles files = {{QStringLiteral("hostile.avs"), script}};
    files.insert(files.end(), imports.begin(), imports.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileScripts,
    ::testing::Values(
        // 2 MB a variable.
        HostileCase{"many long strings",
                    [] { return hostile(millionCharacters() + numbered("v%1 = s + \"b\"", 100) + "return BlankClip"); },
                    "hostile.avs", " = s + \"b\"", "+ would take the script past 128 MB of memory in all"},
        HostileCase{"a long string made anew by each import",
                    [] {
                        return hostile(millionCharacters() + numbered("v%1 = Import(\"make.avs\")", 100)
                                           + "return BlankClip",
                                       {{"make.avs", "return s + \"b\""}});
                    },
                    "make.avs", "return s + \"b\"", "+ would take the script past 128 MB of memory in all"},
        // Each import reads the string anew: distinct copies.
        HostileCase{"a long literal read anew by each import",
                    [] {
                        return hostile(numbered("v%1 = Import(\"literal.avs\")", 100) + "return BlankClip",
                                       {{"literal.avs", "return \"" + QString(1000000, QLatin1Char('x')) + "\""}});
                    },
                    "hostile.avs", "Import(\"literal.avs\")",
                    "Import: \"%1/literal.avs\" (976.6 kB) would take the script past 128 MB of memory in all"},
        // A clip's text is written out for rendering: it counts for each clip.
        HostileCase{"many clips with a long text",
                    [] {
                        return hostile(millionCharacters() + "c = BlankClip(length=10)\n"
                                       + numbered("v%1 = SubtitleEx(c, s)", 100) + "return c");
                    },
                    "hostile.avs", "SubtitleEx(c, s)",
                    "SubtitleEx: the clip would take the script past 128 MB of memory in all"},
        HostileCase{"a chain of clips with a long text, a clip an import",
                    [] {
                        return hostile(millionCharacters() + "t = s + \"|\"\nc = BlankClip(length=10)\n"
                                           + QStringLiteral("Import(\"subtitle.avs\")\n").repeated(100) + "return c",
                                       {{"subtitle.avs", "c = c.SubtitleEx(t)"}});
                    },
                    "subtitle.avs", "c.SubtitleEx(t)",
                    "SubtitleEx: the clip would take the script past 128 MB of memory in all"},
        HostileCase{"credits with long names",
                    [] {
                        const QString credit = QStringLiteral("u = AddCredit(u, s, s, 1, 1, size=10, speed=2)\n");
                        return hostile(millionCharacters() + "u = BlankClip(length=100)\n" + credit.repeated(100)
                                       + "return u");
                    },
                    "hostile.avs", "AddCredit(u, s, s",
                    "AddCredit: the clip would take the script past 128 MB of memory in all"},
        // Each branch copies the list of the roll's 999 credits.
        HostileCase{"a long roll of credits branched many times",
                    [] {
                        const QString credit = QStringLiteral("AddCredit(u, \"T\", \"N\", 1, 1, size=10, speed=2)");
                        return hostile("u = BlankClip(length=100)\n" + ("u = " + credit + "\n").repeated(999)
                                       + numbered("v%1 = " + credit, 1300) + "return u");
                    },
                    "hostile.avs", " = AddCredit(u",
                    "AddCredit: the clip would take the script past 128 MB of memory in all"},
        // 3,899 clips a line.
        HostileCase{"many clips",
                    [] {
                        const QString dissolve = "Dissolve(" + QStringLiteral("c,").repeated(3900) + "1)";
                        return hostile("c = BlankClip(length=10)\n" + numbered("v%1 = " + dissolve, 80) + "return c");
                    },
                    "hostile.avs", " = Dissolve(c,c",
                    "Dissolve: the clip would take the script past 128 MB of memory in all"}),
    [](const auto& info) { return caseName(info.index, info.param.name); });

// Script files far larger than the bound are refused by their size before a byte of them is
// read, naming the file and its size; so is an import that takes the total past the bound.
// The large files are sparse and hold zero bytes: read, they would take a gigabyte and more,
// and would fail to parse with another error; nor are they read ahead of the run.
struct TextCase {
    const char* name;
    std::function<ScriptFiles()> files; // written when the case runs; "main.avs" is run
    std::vector<std::pair<const char*, qint64>> sparse; // name, size
    const char* error; // %1 is the scripts' folder
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptTexts : public ::testing::TestWithParam<TextCase> { };

// What this process has read from files so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rchar(QStringLiteral("^rchar: (\\d+)$"), QRegularExpression::MultilineOption);
    return rchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

TEST_P(ScriptTexts, PastTheBoundAreRefusedBeforeTheyAreRead)
{
    const TextCase& c = GetParam();
    const QTemporaryDir dir;
    writeScripts(dir, c.files());
    for (const auto& [name, size] : c.sparse) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    const qint64 before = bytesRead();
    ASSERT_GE(before, 0) << "/proc/self/io cannot be read";
    const Script script = Script::fromFile(dir.filePath(QStringLiteral("main.avs")));
    EXPECT_EQ(script.errorText().toStdString(),
              QString::fromLatin1(c.error).replace(QLatin1String("%1"), dir.path()).toStdString());
    // No more than the scripts within the bound.
    EXPECT_LT(bytesRead() - before, qint64(64) << 20) << "a script past the bound was read";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptTexts,
    ::testing::Values(
        TextCase{"a main script", [] { return ScriptFiles{}; }, {{"main.avs", 600000000}},
                 "%1/main.avs: \"%1/main.avs\" (572.2 MB) would take the script past 128 MB of memory in all"},
        TextCase{"an import",
                 [] { return ScriptFiles{{"main.avs", "x = 1\nImport(\"big.avs\")\nreturn BlankClip\n"}}; },
                 {{"big.avs", 600000000}},
                 "%1/main.avs, line 2: Import: \"%1/big.avs\" (572.2 MB) would take the script past 128 MB of "
                 "memory in all"},
        TextCase{"a script opened as a source",
                 [] { return ScriptFiles{{"main.avs", "return AVISource(\"big.avs\")\n"}}; },
                 {{"big.avs", 600000000}},
                 "%1/main.avs, line 1: AVISource: \"%1/big.avs\" (572.2 MB) would take the script past 128 MB "
                 "of memory in all"},
        // Each within the bound alone (30 MB of text takes 60 MB, 40 MB 80 MB), not together.
        TextCase{"an import that takes the total past the bound",
                 [] {
                     return ScriptFiles{{"main.avs", "# " + QString(30000000, QLatin1Char('x'))
                                                         + "\nImport(\"part.avs\")\nreturn BlankClip\n"}};
                 },
                 {{"part.avs", 40000000}},
                 "%1/main.avs, line 2: Import: \"%1/part.avs\" (38.1 MB) would take the script past 128 MB of "
                 "memory in all"},
        // 8 MB of text whose tree would take about 1.7 GB: the parse stops at the bound.
        TextCase{"a main script whose parsed form passes the bound",
                 [] {
                     const QString line = "x = " + repeated("1+", 4000) + "1\n";
                     return ScriptFiles{{"main.avs", line.repeated(1000) + "return BlankClip\n"}};
                 },
                 {},
                 "%1/main.avs: \"%1/main.avs\" (7.6 MB) would take the script past 128 MB of memory in all"}),
    [](const auto& info) { return caseName(info.index, info.param.name); });

// A script parsed with a budget counts its tree as it grows and stops where the tree would
// pass the budget's limit; without one, the same text parses.
TEST(ParsedTrees, StopAtTheBudget)
{
    const QString text = "x = " + repeated("1+", 400000) + "1\n";
    ScriptBudget budget;
    ASSERT_TRUE(budget.take(ScriptBudget::kLimit - (qint64(16) << 20)));
    EXPECT_THROW(ScriptParser::parse(text, QStringLiteral("plus.avs"), &budget), ScriptBudget::Exceeded);
    EXPECT_EQ(ScriptParser::parse(text, QStringLiteral("plus.avs")).statements.size(), 1u);
    ScriptBudget roomy;
    EXPECT_EQ(ScriptParser::parse(text, QStringLiteral("plus.avs"), &roomy).statements.size(), 1u);
}

// A line of a million short strings is read once: looking for the end of each string in the
// whole rest of the line took minutes.
TEST(LongLines, OfManyStringsAreReadInOnePass)
{
    Deadline deadline;
    deadline.step("parsing a line of a million strings", 120);
    const QString text = "x = F(" + repeated("\"a\",", 1000000) + "\"a\")\nreturn x\n";
    const ScriptAst ast = ScriptParser::parse(text, QStringLiteral("strings.avs"));
    deadline.done();
    ASSERT_EQ(ast.statements.size(), 2u);
    EXPECT_EQ(ast.statements[0].value->arguments.size(), 1000001u);
}

// The longest scripts the system writes, in its own forms, stay well within the bound: a
// main script of 3,900 takes (about as many as one join can hold) under a slide show and
// post-production that import it, and a slide show of 3,900 slides.
TEST(LongestScripts, OfTheSystemEvaluateWithinTheBound)
{
    const QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QString& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return file.fileName();
    };
    const auto quoted = [](const QString& name) { return "\"" + TestMedia::path(name) + "\""; };
    const auto mainScript = [&](int takes) {
        QString text = "Import (\"/opt/orbette/scripts/shared.avsi\")\r\n\r\n"
                       "Import (\"/opt/orbette/scripts/jdl-util.avsi\")\r\n\r\n\r\n"
                       "c0 = BilinearResize(AVISource(" + quoted("a.avi") + ").ConvertToRGB32(),320,240)\r\n";
        for (int k = 1; k < takes; ++k)
            text += QStringLiteral("c%1 = ConvertToFormat(DirectShowSource(%2),c0).ConvertToRGB32()\r\n")
                        .arg(k)
                        .arg(quoted(k % 2 ? "b.wmv" : "a.avi"));
        text += "\r\n";
        for (int k = 0; k < takes; ++k)
            text += QStringLiteral("c%1 = Audiochannels(c%1)==0?AudioDub(c%1,BlankClip(stereo=true)):c%1\r\n").arg(k);
        QStringList joined = {"Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*1.5))"};
        for (int k = 1; k < takes; ++k)
            joined << QStringLiteral("ConvertToFormat(Trim2(c%1, Round(Framerate(c%1)*0.2), "
                                     "Round(Framerate(c%1)*1.4)),c0)").arg(k);
        return text + "\r\nout = Dissolve(" + joined.join(" , ") + ", 10)\r\nout = DelayAudio(out,-0.4)\r\n"
               + "return ChangeFPS(out,15.0,true)\r\n";
    };
    const auto slideShow = [&](int slides, const QString& main) {
        QString text = "Import (\"/app/scripts/shared.avsi\")\r\n\r\nout=Import(\"" + main + "\")\r\n"
                       "slidesEnd = Round(FrameCount(out) * 15.0 / FrameRate(out))\r\n";
        QStringList names;
        for (int k = 1; k <= slides; ++k) {
            const QString end = k < slides ? QStringLiteral("1") : QStringLiteral("(slidesEnd>1?slidesEnd-1:0)");
            text += QStringLiteral("slide%1 = ImageSource(%2, fps = 15, pixel_type = \"RGB32\", end=%3)\r\n")
                        .arg(k)
                        .arg(quoted("p.png"), end);
            names << QStringLiteral("slide%1").arg(k);
        }
        return text + "out = AudioDubEx((" + names.join("++")
               + ").BilinearResize(Width(out),Height(out)).ChangeFPS(out).Trim(0,-FrameCount(out)), out)\r\n"
               + "return out\r\n";
    };
    const QString longMain = write("main.avs", mainScript(3900));
    const QString slides = write("slides.avs", slideShow(100, longMain));
    const QString post = write(
        "post.avs",
        "LoadPlugin(\"/app/scripts/SubtitleEx.dll\")\r\nout=Import(\"" + slides + "\")\r\nfr=FrameRate(out)\r\n"
            "audio = BlankClip(length=Round(3*fr),fps=fr)\r\n"
            "vid = ConvertToRGB32(ImageSource(" + quoted("p.png") + ",end=Round(3*fr),fps=fr))\r\n"
            "intro = ConvertToFormat(AudioDub(vid,audio).trim(Round(fr*0),Round(fr*3)),out)\r\n"
            "out = Dissolve(intro,out,10)\r\n"
            "out = SubtitleEx(out, \"\"\"Line 1|Say \"hi\" now\"\"\", 10, 44, 0, Round(5*fr), \"Arial\", \"bf(10,10)\", 24, "
            "$80FFFF00, $FFFFFFFF)\r\n"
            "out = Logo(out," + quoted("p.png") + ",Round(0*fr),Round(fr*8),10,10,-1,5,6,30)\r\n"
            "out = Dissolve(out, BlankClip(out, Int(fr * 30) + 10), 10)\r\n"
            + QStringLiteral("out = AddCredit(out, \"Camera\", \"Ann\", 2, 2.5, \"Arial\", 20, $00FF00, $000000, 1, 10)\r\n")
                  .repeated(100)
            + "return out.FadeIO(2,2)\r\n");
    const Script finished = Script::fromFile(post);
    EXPECT_TRUE(finished.isValid()) << finished.errorText().toStdString();
    const QString longShow = write("show.avs", slideShow(3900, write("short.avs", mainScript(100))));
    const Script show = Script::fromFile(longShow);
    EXPECT_TRUE(show.isValid()) << show.errorText().toStdString();
}

// A source may be larger than what can be rendered, as long as the script makes it smaller.
TEST(LargePictures, OnlyWhatIsRenderedIsHeldToTheLimit)
{
    const QTemporaryDir dir;
    QImage big(4097, 4097, QImage::Format_Mono);
    big.fill(0);
    ASSERT_TRUE(big.save(dir.filePath(QStringLiteral("big.png"))));
    const Script shrunk
        = Script::fromText(QStringLiteral("return ImageSource(\"big.png\", end=1).BilinearResize(640, 480)"), dir.path());
    EXPECT_TRUE(shrunk.isValid()) << shrunk.errorText().toStdString();
    const Script asIs
        = Script::fromText(QStringLiteral("return ImageSource(\"big.png\", end=1)"), dir.path(), QStringLiteral("big.avs"));
    EXPECT_TRUE(asIs.errorText().startsWith(QLatin1String("big.avs: a picture of 4097 x 4097 is too large to render")))
        << asIs.errorText().toStdString();
}

} // namespace
