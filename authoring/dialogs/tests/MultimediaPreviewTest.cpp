// The layout preview for real: scripts written by the script builder, rendered
// by the script renderer, played through QtMultimedia in the dialog, and the
// colour pick from the frames it shows.
#include "MultimediaDlg.h"

#include "MultimediaDlgTestSupport.h"

#include "ClipBuilderObject.h"
#include "HeldProgram.h"
#include "MediaPlayer.h"
#include "MediaProbe.h"
#include "PreviewFile.h"
#include "Process.h"
#include "ScopedAppDir.h"
#include "Script.h"
#include "ScriptedPrompter.h"
#include "SuiteSetup.h"
#include "TransitionOptions.h"
#include "UserInput.h"
#include "VideoFrameView.h"
#include "ChildLimits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


namespace {

// Runs the bundled ffmpeg to its end and reports by text: an empty string means success, so
// callers test isEmpty(). On failure the runner's error and ffmpeg's standard error are joined
// with a space between, which keeps the result non-empty even if both were blank.
QString runFfmpeg(const QStringList& arguments)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
    // With -v error the captured output holds just the reason for a failure; -nostdin keeps ffmpeg
    // from reading the terminal and -y lets it overwrite a file without asking.
    options.arguments = QStringList{"-v", "error", "-nostdin", "-y"} + arguments;
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const process::RunResult r = process::runAndWait(options);
    return r.succeeded() ? QString() : r.errorText + QLatin1Char(' ') + QString::fromLocal8Bit(r.standardError);
}

// Splits its files by lifetime. The recordings and slides are costly to make and only read, so
// they are made once for the suite in s_dir; the scripts and renders of a test go into its own
// media folder and vanish with it.
class MultimediaPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An ASSERT in this lambda leaves only the lambda and cannot stop the suite. That is why
        // SetUp asks s_setup.succeeded() before each test, so none runs on half-made media.
        s_setup.run([] {
            s_appDir = std::make_unique<ScopedAppDir>(QStringLiteral(ORBETTE_BUILD_APP_DIR));
            s_dir = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(s_dir->isValid());
            const QString lavfi = QStringLiteral("lavfi");
            // Four quarters of known colours: red, green / blue, white.
            const QString quarters = QStringLiteral(
                "color=c=0xFF0000:s=320x240:r=10:d=3,"
                "drawbox=x=160:y=0:w=160:h=120:color=0x00FF00:t=fill,"
                "drawbox=x=0:y=120:w=160:h=120:color=0x0000FF:t=fill,"
                "drawbox=x=160:y=120:w=160:h=120:color=0xFFFFFF:t=fill");
            // quarters.mp4 gets its length from d=3 in the colour source, 30 frames at 10 a
            // second. The two sources of talk.avi have no end of their own, so -t 4 stops them: 4
            // s at 15 frames a second makes the 60 frames the render test counts on. High quality
            // (-q:v 2) keeps the quarters' colours close to the ones drawn.
            const QList<QStringList> items = {
                {"-f", lavfi, "-i", quarters, "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", path("quarters.mp4")},
                {"-f", lavfi, "-i", "testsrc=size=160x120:rate=15", "-f", lavfi, "-i", "sine=sample_rate=44100", "-t",
                    "4", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le", path("talk.avi")},
            };
            for (const QStringList& item : items) {
                const QString error = runFfmpeg(item);
                ASSERT_TRUE(error.isEmpty()) << "making " << item.last().toStdString() << ": " << error.toStdString();
            }
            // The slides: 32 x 24 pictures of one colour each.
            for (const auto& [name, rgb] : {std::pair{"slide1.png", 0x2040F0u}, std::pair{"slide2.png", 0xE6D214u}}) {
                // PNG is lossless, so the slide enters the layout with its exact colour: 0x2040F0
                // is red 0x20, green 0x40, blue 0xF0, the value the render test looks for after
                // its click.
                QImage slide(32, 24, QImage::Format_RGB32);
                slide.fill(QColor::fromRgb(rgb));
                ASSERT_TRUE(slide.save(path(QLatin1String(name)), "PNG")) << "making " << name;
            }
        });
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir deletes the shared media. Both statics are released here,
        // in reverse order of their making, rather than when the process exits.
        s_dir.reset();
        s_appDir.reset();
    }
    // Names a file in the suite's shared folder. It dereferences s_dir, so it may be called only
    // between SetUpTestSuite and TearDownTestSuite.
    static QString path(const QString& name) { return s_dir->path() + QLatin1Char('/') + name; }

    void SetUp() override
    {
        ASSERT_TRUE(s_setup.succeeded());
        ASSERT_TRUE(media.isValid());
    }

    // The project's documents: the recording, 4 s, and two slides of 2 s.
    static QString concat(const QString& folder)
    {
        // The target is 320 x 240 while talk.avi is 160 x 120, and that difference leaves room
        // where the slide can be seen and clicked. Both values go into one arg() call, which fills
        // the places in a single pass, so a percent sign in a path is not taken for a place
        // marker.
        return QStringLiteral("<CONCAT target='%1/out.avi' width='320' height='240' resize='Normal' "
                              "audioOnly='false'><FILE start='0' end='4' type='0'>%2</FILE></CONCAT>")
            .arg(folder, path(QStringLiteral("talk.avi")));
    }
    static QString sequences()
    {
        // Two slides of 2 s add up to the 4 s of the recording; change one and the other has to
        // follow.
        QString s = QStringLiteral("<SEQUENCES>");
        for (int k = 1; k <= 2; ++k)
            s += QStringLiteral("<SEQUENCE><ACTION type='slidenumber'><PARAM>%1</PARAM></ACTION>"
                                "<ACTION type='slideduration'><PARAM>2</PARAM></ACTION></SEQUENCE>")
                     .arg(k);
        return s + QStringLiteral("</SEQUENCES>");
    }
    std::unique_ptr<ClipBuilder> newBuilder()
    {
        // Each call makes a new builder that works in this test's media folder. Slide numbers
        // other than 1 and 2 get an empty name, matching the two pictures made for the suite.
        auto builder = std::make_unique<ClipBuilderObject>(media.path());
        builder->setSlideFileNames([](int n) {
            return n == 1 || n == 2 ? path(QStringLiteral("slide%1.png").arg(n)) : QString();
        });
        return builder;
    }
    MultimediaPreviewSource projectSource()
    {
        MultimediaPreviewSource source;
        // The callbacks capture the fixture, so a dialog holding this source must not outlive the
        // test. The dialogs here are locals of the test body and go first.
        source.newBuilder = [this] { return newBuilder(); };
        source.concatXML = [this] { return concat(media.path()); };
        source.sequenceXML = [] { return sequences(); };
        // An empty post-production document makes the layout script itself the thing that is
        // previewed, which is why the tests look for preview_build.avs.
        source.postXML = [] { return QString(); };
        return source;
    }

    static bool waitFor(const std::function<bool()>& condition, int milliseconds)
    {
        // Keeps processing events while it waits, so the player can load and deliver frames. It
        // returns true as soon as the condition holds and false once the time is up.
        return QTest::qWaitFor(condition, milliseconds);
    }
    template <typename T> static T* control(QWidget& dialog, const char* name)
    {
        T* found = dialog.findChild<T*>(QLatin1String(name));
        // ASSERT_NE cannot be used in a function that returns a value, so a wrong name is recorded
        // as a failure and the null pointer still goes back to the caller.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The overlay method with the standard colour key switched on.
    static void chooseStandardKey(MultimediaDlg& dialog)
    {
        control<QComboBox>(dialog, "methodCombo")->setCurrentIndex(3);
        // click() toggles the box, so this works only from the unchecked state that follows Init;
        // a second call without an Init between would switch the key off again.
        control<QCheckBox>(dialog, "overlayComposite")->click();
        control<QComboBox>(dialog, "overlayCompositeType")->setCurrentIndex(0);
    }

    QTemporaryDir media;
    ScopedScriptedPrompter prompter;

    static inline SuiteSetup s_setup;
    static inline std::unique_ptr<ScopedAppDir> s_appDir;
    static inline std::unique_ptr<QTemporaryDir> s_dir;
};

// Each channel within `slack` of the expected colour: the picture went through 4:2:0 video.
::testing::AssertionResult near(const QString& hex, QColor expected, int slack = 16)
{
    const QColor got = MultimediaDlg::HexToColor(hex);
    // Checks the form apart from the value: an empty text fails on its length, and "fa0508" fails
    // because it differs from its upper-case form.
    if (hex.size() != 6 || hex != hex.toUpper())
        return ::testing::AssertionFailure() << "not six upper-case digits: " << hex.toStdString();
    // For red FF0000 with a slack of 16, FA0508 passes with differences of 5, 5 and 8, while
    // EE0000 fails because 255 - 238 is 17.
    if (std::abs(got.red() - expected.red()) > slack || std::abs(got.green() - expected.green()) > slack
        || std::abs(got.blue() - expected.blue()) > slack)
        return ::testing::AssertionFailure() << hex.toStdString() << " is not near " << expected.name().toStdString();
    return ::testing::AssertionSuccess();
}

// Leaves rendering out by handing the dialog a ready video whose colours are known at every place,
// so a wrong result points to the display or the pick. It goes on to check that the picked colour
// reaches the stored document and that the other composite type ignores clicks.
TEST_F(MultimediaPreviewTest, TheColourPickTakesThePixelOfTheShownFrame)
{
    auto log = std::make_shared<BuilderLog>();
    MultimediaPreviewSource source;
    source.newBuilder = [&] {
        return std::make_unique<FakeClipBuilder>(log, media.path(), path(QStringLiteral("quarters.mp4")));
    };
    MultimediaDlg dialog(source);
    dialog.Init(QString(), 2);
    dialog.show();
    chooseStandardKey(dialog);
    // Selects swatch 2 as the one the picks go to; index 2 of the stored colours is checked for
    // the same reason further down.
    control<QAbstractButton>(dialog, "overlayTransColorSwatch2")->click();

    auto* view = control<VideoFrameView>(dialog, "MediaPlayer1");
    control<QPushButton>(dialog, "Preview")->click();
    // Waits for a frame or an error, whichever is first, so that a failed preview is reported at
    // once instead of after 20 s. The next assertion tells the two apart.
    ASSERT_TRUE(waitFor([&] { return !view->currentImage().isNull() || !dialog.previewError().isEmpty(); }, 20000))
        << "no frame shown";
    ASSERT_TRUE(dialog.previewError().isEmpty()) << dialog.previewError().toStdString();
    // Holds the picture, so that the 3 s clip does not run out while the clicks are made.
    control<QPushButton>(dialog, "pauseButton")->click();
    // The video is 320 x 240, so this shows the picture is drawn unscaled from the view's corner.
    // Only then is a click position also a pixel position, as the table below assumes.
    ASSERT_EQ(view->pictureRect(), QRect(0, 0, 320, 240));

    auto* colour = control<QLineEdit>(dialog, "overlayTransparentColor");
    // The quarters meet at x = 160 and y = 120. (300, 20) lies right of and above them and is
    // green; (20, 230) lies left and below and is blue. The points stay at least 40 pixels from a
    // border, where 4:2:0 video would mix neighbouring colours.
    const struct {
        QPoint at;
        QColor expected;
    } cases[] = {
        {{40, 30}, QColor(255, 0, 0)},
        {{300, 20}, QColor(0, 255, 0)},
        {{20, 230}, QColor(0, 0, 255)},
        {{200, 200}, QColor(255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.name().toStdString());
        QTest::mouseClick(view, Qt::LeftButton, {}, c.at);
        EXPECT_TRUE(near(colour->text(), c.expected));
    }
    // The pick went into the selected swatch as if typed: OK writes it.
    const QString picked = colour->text();
    // After the loop the box holds the pick from the last case, the white quarter, and exactly
    // that text must come back from the document.
    control<QPushButton>(dialog, "OKButton")->click();
    EXPECT_EQ(colorsOf(dialog.getXML()).at(2), "30:" + picked);

    // With the green screen chosen a click takes nothing.
    dialog.Init(QString(), 2);
    // The same steps as chooseStandardKey, but with type 1 in place of 0.
    control<QComboBox>(dialog, "methodCombo")->setCurrentIndex(3);
    control<QCheckBox>(dialog, "overlayComposite")->click();
    control<QComboBox>(dialog, "overlayCompositeType")->setCurrentIndex(1);
    // (40, 30) gave red in the first case above, so a click that was still taken would fill the
    // box.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(colour->text(), "");
}

// Runs the whole path from the project's documents through builder, renderer and player to a pick,
// then checks that the pick feeds back into a new render.
TEST_F(MultimediaPreviewTest, PreviewRendersTheLayoutAndPlaysItInTheDialog)
{
    MultimediaDlg dialog(projectSource());
    dialog.Init(QString(), 2);
    dialog.show();
    chooseStandardKey(dialog);
    auto* view = control<VideoFrameView>(dialog, "MediaPlayer1");

    // The click returns only after the layout has been rendered, so the rendered file can be
    // examined straight away. Loading and showing it go on in the event loop and have to be waited
    // for.
    control<QPushButton>(dialog, "Preview")->click();
    ASSERT_TRUE(dialog.previewError().isEmpty()) << dialog.previewError().toStdString();
    // Without post-production the layout script is what plays, rendered beside it.
    const QString layout = media.filePath(QStringLiteral("preview_build.avs"));
    const QString rendered = PreviewFile::previewPath(layout);
    ASSERT_TRUE(QFile::exists(rendered));
    const avs::MediaFacts facts = avs::MediaProbe::facts(rendered);
    // The whole layout script was rendered: ffprobe counts the frames the renderer promised,
    // at least the 4 s of the recording at its 15 frames a second.
    EXPECT_EQ(facts.frameCount, avs::Script::fromFile(layout).info().frameCount);
    EXPECT_GE(facts.frameCount, 60);
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, 240);
    ASSERT_TRUE(waitFor([&] { return dialog.player()->isLoaded() || !dialog.previewError().isEmpty(); }, 20000));
    ASSERT_TRUE(dialog.previewError().isEmpty()) << dialog.previewError().toStdString();
    ASSERT_TRUE(waitFor([&] { return !view->currentImage().isNull(); }, 20000)) << "no frame shown";
    // Slide 1 is on show only for the first 2 s, and the click below expects its colour, so
    // playback is held as soon as there is a frame.
    control<QPushButton>(dialog, "pauseButton")->click();

    // Outside the recording's 160 x 120 in the top left the first slide shows.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(300, 220));
    EXPECT_TRUE(near(control<QLineEdit>(dialog, "overlayTransparentColor")->text(), QColor(0x20, 0x40, 0xF0)));
    // The pick changed the colour, so the layout was rendered again with it.
    QFile script(layout);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // Letter case is ignored because only the value has to match: the box shows upper-case digits,
    // whatever form the script uses.
    EXPECT_TRUE(QString::fromUtf8(script.readAll()).contains(
        control<QLineEdit>(dialog, "overlayTransparentColor")->text(), Qt::CaseInsensitive));
    // The new render has to end up in the player too, not just in the script.
    ASSERT_TRUE(waitFor([&] { return dialog.player()->isLoaded(); }, 20000));
}

// While the layout renders, its progress window is the one window that takes input: the
// dialog's Stop, Preview and close box are refused (one render, and it plays), and the
// progress window's Cancel and close box stop the render, its ffmpeg with it, and say so.
TEST_F(MultimediaPreviewTest, InputDuringTheLayoutsRenderIsRefusedAndTheProgressWindowStopsIt)
{
    namespace ui = testsupport::userinput;
    // Puts an ffmpeg that the test can hold and count in place of the plain one, so input can be
    // made at a moment when a render is surely under way.
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    HeldProgram& ffmpeg = *app.ffmpeg;
    MultimediaDlg dialog(projectSource());
    dialog.Init(QString(), 2);
    dialog.show();
    // Input is sent to real windows, so the dialog needs its native window handle before the first
    // click.
    ASSERT_TRUE(waitFor([&] { return dialog.isVisible() && dialog.windowHandle(); }, 10000));
    const QString rendered = PreviewFile::previewPath(media.filePath(QStringLiteral("preview_build.avs")));

    // A render without input: how many ffmpeg runs it takes.
    ffmpeg.release();
    qsizetype runsBefore = ffmpeg.runs().size();
    control<QPushButton>(dialog, "Preview")->click();
    ASSERT_TRUE(dialog.previewError().isEmpty()) << dialog.previewError().toStdString();
    // runs() keeps growing over the test, so a render is measured as a difference. This baseline
    // later shows whether a refused click started a second render.
    const qsizetype runsOfARender = ffmpeg.runs().size() - runsBefore;
    // With a baseline of zero the later comparison would prove nothing.
    ASSERT_GT(runsOfARender, 0);

    // The order matters: targets from ProgressCancel on are the ones that stop the render, and the
    // loop tells them apart by comparing with >=. A new target has to go on the proper side.
    enum class Target { Stop, Preview, Close, ProgressCancel, ProgressClose };
    const struct {
        const char* name;
        Target target;
    } rows[] = {
        {"Stop", Target::Stop},
        {"Preview again", Target::Preview},
        {"the dialog's close box", Target::Close},
        {"the progress window's Cancel", Target::ProgressCancel},
        {"the progress window's close box", Target::ProgressClose},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool stops = row.target >= Target::ProgressCancel;
        // Clears the traces of the row before, so that the file and the messages found afterwards
        // come from this render alone.
        QFile::remove(rendered);
        prompter->prompts.clear();
        runsBefore = ffmpeg.runs().size();
        // Looks up the progress window when the input is made, not when the lambda is built,
        // because that window exists only while a render runs.
        const auto input = [&] {
            switch (row.target) {
            case Target::Stop:
                ui::click(control<QPushButton>(dialog, "stopButton"));
                break;
            case Target::Preview:
                ui::click(control<QPushButton>(dialog, "Preview"));
                break;
            case Target::Close:
                ui::closeWindow(&dialog);
                break;
            case Target::ProgressCancel:
                ui::click(shownProgress()->findChild<QPushButton*>());
                break;
            case Target::ProgressClose:
                ui::closeWindow(shownProgress());
                break;
            }
        };
        // Preview_Click does not return until the render is over, so the input has to be made from
        // within its wait. The last argument asks whether the progress window is up, which the two
        // progress rows depend on.
        const HeldInput seen = inputWhileHeld(
            ffmpeg, [&] { dialog.Preview_Click(); }, input, stops, [] { return shownProgress() != nullptr; });

        ASSERT_TRUE(seen.made) << "the input was not made during the render";
        EXPECT_GT(seen.depth, 0) << "the render waits by other means than the one wait";
        EXPECT_EQ(shownProgress(), nullptr) << "the progress window stayed";
        EXPECT_TRUE(dialog.isVisible()) << "the dialog closed";
        EXPECT_TRUE(ffmpeg.noneRunning()) << "ffmpeg outlived the render";
        // Checked for all rows: a stop by the user is told through the status line and a message,
        // and must not count as a preview error.
        EXPECT_TRUE(dialog.previewError().isEmpty()) << dialog.previewError().toStdString();
        if (stops) {
            EXPECT_FALSE(QFile::exists(rendered));
            EXPECT_EQ(control<QLabel>(dialog, "previewStatus")->text(), QStringLiteral("The preview was stopped."));
            EXPECT_EQ(prompter->messages(),
                      QStringList {QStringLiteral("Rendering the preview was cancelled.\nNothing was changed.")});
        } else {
            // If one render takes n runs of ffmpeg, a second one let through by the Stop, Preview
            // or close input would make the difference 2n.
            EXPECT_EQ(ffmpeg.runs().size() - runsBefore, runsOfARender) << "another render";
            EXPECT_TRUE(QFile::exists(rendered));
            EXPECT_TRUE(waitFor([&] { return dialog.player()->isLoaded(); }, 20000));
        }
    }
}

// Follows transition options from their own windows through the dialog's document into the script
// a build writes.
TEST_F(MultimediaPreviewTest, TheNextBuildRendersTheTransitionsChosenInTheOptions)
{
    MultimediaDlg dialog(projectSource());
    dialog.Init(QString(), 2);
    // Passages of 1 s from 0.5 s into each 2 s slide: each comes in and goes out.
    control<QLineEdit>(dialog, "slideStartOffset")->setText(QStringLiteral("0.5"));
    control<QLineEdit>(dialog, "slideDuration")->setText(QStringLiteral("1"));
    control<QComboBox>(dialog, "transInCombo")->setCurrentText(QStringLiteral("Slide In"));
    control<QComboBox>(dialog, "transOutCombo")->setCurrentText(QStringLiteral("Scratch"));
    // The options window is modal, so the click that opens it does not return until it closes. The
    // zero timer fires inside that window's event loop, sets the one list and presses OK there.
    const auto answer = [](const char* list, const char* entry) {
        QTimer::singleShot(0, [list, entry] {
            auto* options = qobject_cast<TransitionOptions*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            options->findChild<QComboBox*>(QLatin1String(list))->setCurrentText(QLatin1String(entry));
            options->findChild<QPushButton*>("OKButton")->click();
        });
    };
    // Queued before the click; the other way round the click would wait in a window that nobody
    // answers.
    answer("slideInDirection", "north");
    control<QAbstractButton>(dialog, "transInOptions")->click();
    answer("scratchStyle", "laser");
    control<QAbstractButton>(dialog, "transOutOptions")->click();
    control<QPushButton>(dialog, "OKButton")->click();
    ASSERT_EQ(dialog.DialogResult, 1);

    // What a build does with the stored document.
    std::unique_ptr<ClipBuilder> builder = newBuilder();
    // A new builder that has never seen the dialog gets only the documents, so the chosen options
    // can reach the script through getXML() alone.
    builder->SetXML(concat(media.path()), sequences());
    QString name = QStringLiteral("embed.avs");
    double sync = 0;
    const QString path = builder->CreateEmbeddedScript(name, sync, dialog.getXML(), false);
    ASSERT_EQ(path, media.filePath(QStringLiteral("embed.avs")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // The two filters are chained, so the call and its option have to stand on the same line;
    // "north" elsewhere in the script does not count.
    EXPECT_FALSE(lines.filter(QStringLiteral("TransSlideIn(")).filter(QStringLiteral("\"north\"")).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("TransScratch(")).filter(QStringLiteral("\"laser\"")).isEmpty())
        << lines.join('\n').toStdString();
    // The right text is not enough: the script is also loaded, so an argument in the wrong place
    // or of the wrong type shows up here.
    const avs::Script script = avs::Script::fromFile(path);
    EXPECT_TRUE(script.isValid()) << script.errorText().toStdString();
}

} // namespace
