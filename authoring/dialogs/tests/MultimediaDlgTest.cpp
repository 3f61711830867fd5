/*
 * Drives the multimedia settings dialog through its named controls and checks the MULTIMEDIA text
 * that comes back from OK. The fixture gives the dialog fake builders and a fake player, so a
 * preview leaves lists of calls instead of scripts and sound. A test calls Init first, changes
 * controls, then reads attributes, colours or options out of the text from ok(); preview tests
 * compare log->calls and player->calls instead. Both lists grow until a test clears them, so a
 * check that follows an earlier preview needs a clear first.
 */
#include "MultimediaDlg.h"

#include "MultimediaDlgTestSupport.h"

#include "Automation.h"
#include "FakeMediaPlayer.h"
#include "TransitionOptions.h"
#include "VideoFrameView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

class MultimediaDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // directory for the fake script files.
        ASSERT_TRUE(dir.isValid());
        MultimediaPreviewSource source;
        // Builders are made when the dialog asks for one, and they all write to the same log, so
        // calls made to several builders appear in one list in their order.
        source.newBuilder = [this] { return std::make_unique<FakeClipBuilder>(log, dir.path()); };
        source.concatXML = [] { return QStringLiteral("<CONCAT/>"); };
        source.sequenceXML = [] { return QStringLiteral("<SEQUENCES/>"); };
        // Reads the member when called, so a test can set post after the dialog has been built.
        source.postXML = [this] { return post; };
        // The dialog owns the player; the fixture keeps a plain pointer to inspect and advance it,
        // good for as long as the dialog lives. The duration of 60 is what the slider test reckons
        // with.
        dialog = std::make_unique<MultimediaDlg>(source, nullptr, [this](VideoFrameView*) {
            auto fake = std::make_unique<FakeMediaPlayer>();
            fake->durationOnOpen = 60;
            player = fake.get();
            return fake;
        });
    }

    template <typename T> T* control(const QString& name)
    {
        T* found = dialog->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QLineEdit* box(const char* name) { return control<QLineEdit>(QLatin1String(name)); }
    QComboBox* list(const char* name) { return control<QComboBox>(QLatin1String(name)); }
    QCheckBox* check(const char* name) { return control<QCheckBox>(QLatin1String(name)); }
    void click(const QString& name) { control<QAbstractButton>(name)->click(); }
    // The dialog is mostly not on the screen here, so isVisible would be false throughout.
    // isVisibleTo tells whether the control would appear if the dialog were shown.
    bool shown(const char* name) { return control<QWidget>(QLatin1String(name))->isVisibleTo(dialog.get()); }
    // Shown once its panel is.
    bool hidden(const char* name) { return control<QWidget>(QLatin1String(name))->isHidden(); }

    // Typing into a box as the user does: it gains the focus, takes the text, loses the focus.
    void type(const char* name, const QString& text)
    {
        QLineEdit* edit = box(name);
        // The focus events are sent by hand because a dialog that is not shown gets no real focus.
        // setText alone would not do: the boxes are normalised, and the preview refreshed, when
        // the box is left.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &in);
        edit->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
    }

    QString ok()
    {
        // DialogResult is 1 after OK and 2 after Cancel or the close box, so the check makes sure
        // that the text returned below is a confirmed one.
        click(QStringLiteral("OKButton"));
        EXPECT_EQ(dialog->DialogResult, 1);
        return dialog->getXML();
    }

    // Answers the transition options dialog that the next click opens.
    void answerOptions(std::function<void(TransitionOptions&)> answer)
    {
        // Call this before the click: the click does not return until the options dialog is
        // closed, and the timer fires inside that dialog's event loop. The answer is copied into
        // the lambda because it runs after this method has returned.
        QTimer::singleShot(0, [answer] {
            auto* options = qobject_cast<TransitionOptions*>(QApplication::activeModalWidget());
            // On failure this leaves the lambda, so the answer is not called with a null dialog.
            ASSERT_NE(options, nullptr) << "no options dialog";
            answer(*options);
        });
    }

    // Counts layout renders: the fake builder logs one entry starting with "embed " for each
    // layout script it is asked for.
    int embedCalls() const { return int(log->calls.filter(QStringLiteral("embed ")).size()); }

    QTemporaryDir dir;
    std::shared_ptr<BuilderLog> log = std::make_shared<BuilderLog>();
    QString post;
    FakeMediaPlayer* player = nullptr;
    // Declared last so that it is destroyed first: its callbacks use dir, log and post through the
    // fixture.
    std::unique_ptr<MultimediaDlg> dialog;
};

TEST_F(MultimediaDlgTest, AnEmptyDocumentShowsThePresetsAndOkWritesThem)
{
    dialog->Init(QString(), 2);
    EXPECT_EQ(dialog->windowTitle(), "Podcast Settings");
    EXPECT_EQ(list("methodCombo")->currentText(), "Interleave slides with video");
    EXPECT_TRUE(shown("simpleSettingsFrame"));
    EXPECT_FALSE(shown("overlayFrame"));
    EXPECT_FALSE(shown("videoImageFrame"));
    // No entry is selected, which is why the transition names come out empty in the text below.
    EXPECT_EQ(list("transInCombo")->currentIndex(), -1);
    EXPECT_EQ(list("transInCombo")->count(), 28);
    EXPECT_FALSE(shown("transInOptions"));
    // The repeat group is off but for its own switch.
    EXPECT_TRUE(check("repeatSlides")->isEnabled());
    EXPECT_FALSE(check("limitReps")->isEnabled());
    EXPECT_FALSE(box("gapDuration")->isEnabled());
    EXPECT_FALSE(list("overlayCompositeType")->isEnabled());
    EXPECT_TRUE(check("overlayComposite")->isEnabled());

    const QString xml = ok();
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA"), QStringList{"type=interleave"});
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE"),
        (QStringList{"startOffset=5", "duration=10", "repeat=false", "repetitions=", "gapDuration=10",
            "transitionLength=0.5", "transitionOut="}));
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE/TRANSITION"), (QStringList{"type=in", "name="}));
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY"),
        (QStringList{"width=160", "height=120", "left=0", "top=0", "opacity=100", "trimLeft=0", "trimTop=0",
            "trimRight=0", "trimBottom=0", "composite=none"}));
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY/COMPOSITE/CHROMAKEY"),
        (QStringList{"low=100", "high=200", "gamma=1", "compositeMode=Multiply"}));
    // One COLOR is written for each of the nine swatches, used or not; an unused one has tolerance
    // 30 and no text, hence "30:".
    EXPECT_EQ(colorsOf(xml), QStringList(9, QStringLiteral("30:")));
}

TEST_F(MultimediaDlgTest, AStoredDocumentLoadsAndComesBackFromOk)
{
    // The values differ from the presets, so a value that was not loaded shows up as its preset.
    // Two things are left out on purpose: the second COLOR has no tolerance, and INTERLEAVE has no
    // transitionOut.
    const QString stored = QStringLiteral(
        "<MULTIMEDIA type=\"overlay\"><VIDEOIMAGE><![CDATA[/pics/still.png]]></VIDEOIMAGE>"
        "<INTERLEAVE startOffset=\"2.5\" duration=\"8\" repeat=\"true\" repetitions=\"3\" gapDuration=\"4\" "
        "transitionLength=\"1\"><TRANSITION type=\"in\" name=\"Slide Out\"><PARAM dir=\"south\"/></TRANSITION>"
        "<TRANSITION type=\"out\" name=\"Swirl\"/></INTERLEAVE>"
        "<OVERLAY width=\"200\" height=\"148\" left=\"80.5\" top=\"12\" opacity=\"60\" trimLeft=\"1\" "
        "trimTop=\"2\" trimRight=\"3\" trimBottom=\"4\" composite=\"bluescreen\"><COMPOSITE>"
        "<CHROMAKEY low=\"90\" high=\"190\" gamma=\"3\" compositeMode=\"HardLight\"/>"
        "<STANDARD><COLOR tolerance=\"12\">00FF00</COLOR><COLOR>0000FF</COLOR></STANDARD>"
        "</COMPOSITE></OVERLAY></MULTIMEDIA>");
    // The second argument is 1 for an audio-only project, which shows the still picture controls;
    // the Init with 2 further down hides them.
    dialog->Init(stored, 1);
    EXPECT_EQ(list("methodCombo")->currentIndex(), 3);
    EXPECT_TRUE(shown("overlayFrame"));
    EXPECT_FALSE(shown("simpleSettingsFrame"));
    EXPECT_TRUE(shown("videoImageFrame"));
    EXPECT_EQ(box("videoImageName")->text(), "/pics/still.png");
    EXPECT_EQ(box("slideStartOffset")->text(), "2.5");
    EXPECT_TRUE(check("repeatSlides")->isChecked());
    // No attribute stores this switch; it is on because repetitions holds a number.
    EXPECT_TRUE(check("limitReps")->isChecked());
    EXPECT_TRUE(box("repetitions")->isEnabled());
    EXPECT_EQ(box("repetitions")->text(), "3");
    EXPECT_EQ(list("transInCombo")->currentText(), "Slide Out");
    // Slide Out has options and so gets its button; Swirl has none and its button stays hidden.
    EXPECT_FALSE(hidden("transInOptions"));
    EXPECT_EQ(list("transOutCombo")->currentText(), "Swirl");
    EXPECT_TRUE(hidden("transOutOptions"));
    EXPECT_EQ(box("overlayLeft")->text(), "80.5");
    EXPECT_TRUE(check("overlayComposite")->isChecked());
    EXPECT_EQ(list("overlayCompositeType")->currentText(), "Blue Screen");
    EXPECT_TRUE(shown("overlayCompositeStandardGreenScreen"));
    EXPECT_FALSE(shown("overlayCompositeStandardFrame"));
    EXPECT_EQ(list("overlayMode")->currentText(), "HardLight");
    // Swatch 0 is selected and shows its colour; a COLOR without a tolerance reads 20.
    EXPECT_EQ(box("overlayTransparentColor")->text(), "00FF00");
    EXPECT_EQ(box("overlayTransparentTolerance")->text(), "12");

    const QString xml = ok();
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA"), QStringList{"type=overlay"});
    // transitionOut was not in the stored text; it is written from the name of the outgoing
    // transition, here Swirl.
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE"),
        (QStringList{"startOffset=2.5", "duration=8", "repeat=true", "repetitions=3", "gapDuration=4",
            "transitionLength=1", "transitionOut=Swirl"}));
    EXPECT_EQ(paramOf(xml, "in"), "dir=south");
    EXPECT_EQ(paramOf(xml, "out"), "");
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY"),
        (QStringList{"width=200", "height=148", "left=80.5", "top=12", "opacity=60", "trimLeft=1", "trimTop=2",
            "trimRight=3", "trimBottom=4", "composite=bluescreen"}));
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY/COMPOSITE/CHROMAKEY"),
        (QStringList{"low=90", "high=190", "gamma=3", "compositeMode=HardLight"}));
    // Two defaults meet here: a COLOR stored without a tolerance reads 20, while the seven
    // swatches with no COLOR at all keep the preset 30.
    QStringList colors(9, QStringLiteral("30:"));
    colors[0] = QStringLiteral("12:00FF00");
    colors[1] = QStringLiteral("20:0000FF");
    EXPECT_EQ(colorsOf(xml), colors);
    EXPECT_TRUE(xml.contains(QStringLiteral("<![CDATA[/pics/still.png]]>")));

    // A project that is not audio-only writes no still picture.
    dialog->Init(stored, 2);
    EXPECT_FALSE(shown("videoImageFrame"));
    EXPECT_TRUE(ok().contains(QStringLiteral("<VIDEOIMAGE><![CDATA[]]></VIDEOIMAGE>")));
}

TEST_F(MultimediaDlgTest, MissingValuesTakeTheDialogDefaultsAndACorruptTextThePresets)
{
    // The text is well-formed but its type is unknown, so the method falls back to entry 2. The
    // empty OVERLAY makes the dialog fill in the values one by one, and those defaults differ from
    // the presets: 80 for the low value here, 100 for a new document.
    dialog->Init(QStringLiteral("<MULTIMEDIA type='sideways'><OVERLAY/></MULTIMEDIA>"), 2);
    EXPECT_EQ(list("methodCombo")->currentIndex(), 2);
    // No composite: the standard colour key is on; no CHROMAKEY values: 80, 200, 2.
    EXPECT_TRUE(check("overlayComposite")->isChecked());
    EXPECT_EQ(list("overlayCompositeType")->currentText(), "Standard");
    EXPECT_EQ(box("overlayLow")->text(), "80");
    EXPECT_EQ(box("overlayHigh")->text(), "200");
    EXPECT_EQ(box("overlayGamma")->text(), "2");
    // Transitions not stored read as Dissolve.
    EXPECT_EQ(list("transInCombo")->currentText(), "Dissolve");

    // The text breaks off inside an attribute, so none of it is used: the method is entry 2
    // although type='overlay' could be read, and the width is the preset 160, not 7.
    dialog->Init(QStringLiteral("<MULTIMEDIA type='overlay'><OVERLAY width='7"), 2);
    EXPECT_EQ(list("methodCombo")->currentIndex(), 2);
    EXPECT_EQ(box("overlayWidth")->text(), "160");
    EXPECT_FALSE(check("overlayComposite")->isChecked());
    EXPECT_EQ(list("transInCombo")->currentIndex(), -1);
    // composite is the last attribute of OVERLAY, so last() picks it out; other tests rely on the
    // same order.
    EXPECT_EQ(attributesAt(ok(), "MULTIMEDIA/OVERLAY").last(), "composite=none");
}

TEST_F(MultimediaDlgTest, OverlayBoxesAreNormalisedWhenLeft)
{
    dialog->Init(QString(), 2);
    // Width and height go to the nearest multiple of 4, and a quotient halfway between two goes to
    // the even one: 166 / 4 = 41.5 gives 42 and so 168, 163 / 4 = 40.75 gives 41 and so 164.
    // Positions are rounded down, so -2.5 becomes -3 and not -2, and stop at 32767.
    const struct {
        const char* box;
        const char* typed;
        const char* shown;
    } cases[] = {
        { "overlayWidth", "150", "152" }, // 37.5 rounds to 38
        { "overlayHeight", "118", "120" }, // 29.5 rounds to 30
        { "overlayWidth", "158", "160" },
        { "overlayWidth", "162", "160" }, // 40.5 rounds to 40
        { "overlayWidth", "166", "168" },
        { "overlayWidth", "163", "164" },
        { "overlayWidth", "160.7", "160.7" }, // a multiple of 4 stays as typed
        { "overlayWidth", "wide", "160" }, // not a number: the preset
        { "overlayHeight", "", "120" },
        { "overlayLeft", "12.9", "12" },
        { "overlayTop", "-2.5", "-3" },
        { "overlayLeft", "99999", "32767" },
        { "overlayOpacity", "150", "150" }, // no ranges
        { "overlayTrimRight", "-4", "-4" },
        { "overlayGamma", "2.7", "2" },
        { "overlayLow", "x", "100" },
        { "overlayTransparentTolerance", "20.5", "20" }, // halves to the even one
        { "overlayTransparentTolerance", "21.5", "22" },
        { "overlayTransparentColor", "abcdef", "abcdef" }, // taken as typed
        { "slideStartOffset", "4.25", "4.25" }, // interleave boxes are not normalised
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        type(c.box, QLatin1String(c.typed));
        EXPECT_EQ(box(c.box)->text(), QLatin1String(c.shown));
    }
}

TEST_F(MultimediaDlgTest, PositionPresetsPlaceTheVisiblePicture)
{
    dialog->Init(QString(), 2);
    // Entry 3 is the overlay method, whose controls the rest of the test works on.
    list("methodCombo")->setCurrentIndex(3);
    // Presets count row by row from the top left, 0 to 8. The numbers fit a 320 by 240 frame with
    // the preset 160 by 120 overlay: the centre is (320 - 160) / 2 = 80 and (240 - 120) / 2 = 60.
    // Trimming 1 from the left leaves 159 visible, so the middle is 161 / 2 = 80.5 and the right
    // edge 320 - 159 = 161.
    const struct {
        int preset;
        const char* trimLeft;
        const char* left;
        const char* top;
    } cases[] = {
        { 4, "0", "80", "60" },
        { 8, "0", "160", "120" },
        { 0, "0", "0", "0" },
        { 1, "1", "80.5", "0" },
        { 5, "1", "161", "60" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // The trim goes in before the click, because the position is worked out from the trim at
        // that moment and is not a multiple of anything.
        type("overlayTrimLeft", QLatin1String(c.trimLeft));
        click(QStringLiteral("overlayPosition%1").arg(c.preset));
        EXPECT_EQ(box("overlayLeft")->text(), QLatin1String(c.left));
        EXPECT_EQ(box("overlayTop")->text(), QLatin1String(c.top));
    }
}

TEST_F(MultimediaDlgTest, SwatchesKeepTheirOwnColourAndTolerance)
{
    dialog->Init(QString(), 2);
    list("methodCombo")->setCurrentIndex(3);
    // Keying is off in a new document; with it on, the composite attribute checked at the end
    // reads standard.
    click(QStringLiteral("overlayComposite"));
    click(QStringLiteral("overlayTransColorSwatch4"));
    EXPECT_EQ(box("overlayTransparentColor")->text(), "");
    EXPECT_EQ(box("overlayTransparentTolerance")->text(), "30");
    type("overlayTransparentColor", QStringLiteral("1A2B3C"));
    type("overlayTransparentTolerance", QStringLiteral("45"));
    // The style sheet has the colour in lower case with a #, while the box and the written text
    // keep the letters as typed.
    EXPECT_TRUE(control<QToolButton>(QStringLiteral("overlayTransColorSwatch4"))->styleSheet().contains("#1a2b3c"));

    // Going to another swatch and back shows that the edits were stored with swatch 4 and did not
    // leak into swatch 0.
    click(QStringLiteral("overlayTransColorSwatch0"));
    EXPECT_EQ(box("overlayTransparentColor")->text(), "");
    EXPECT_EQ(box("overlayTransparentTolerance")->text(), "30");
    click(QStringLiteral("overlayTransColorSwatch4"));
    EXPECT_EQ(box("overlayTransparentColor")->text(), "1A2B3C");
    EXPECT_EQ(box("overlayTransparentTolerance")->text(), "45");

    QStringList colors(9, QStringLiteral("30:"));
    colors[4] = QStringLiteral("45:1A2B3C");
    const QString xml = ok();
    EXPECT_EQ(colorsOf(xml), colors);
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY").last(), "composite=standard");

    // Six hex digits are read as red, green and blue pairs: FF is 255, 80 is 128. Text with other
    // characters or another length gives black instead of an error.
    EXPECT_EQ(MultimediaDlg::HexToColor("FF8000"), QColor(255, 128, 0));
    EXPECT_EQ(MultimediaDlg::HexToColor("00000A"), QColor(0, 0, 10));
    EXPECT_EQ(MultimediaDlg::HexToColor("GG0000"), QColor(Qt::black));
    EXPECT_EQ(MultimediaDlg::HexToColor("F00"), QColor(Qt::black));
}

TEST_F(MultimediaDlgTest, RepeatAndKeyingSwitchesEnableTheirControls)
{
    dialog->Init(QString(), 2);
    click(QStringLiteral("repeatSlides"));
    EXPECT_TRUE(check("limitReps")->isEnabled());
    EXPECT_TRUE(box("gapDuration")->isEnabled());
    // The count needs both switches: repeating is on here, but the limit is still off.
    EXPECT_FALSE(box("repetitions")->isEnabled());
    EXPECT_FALSE(control<QLabel>(QStringLiteral("maxLabel"))->isEnabled());
    click(QStringLiteral("limitReps"));
    EXPECT_TRUE(box("repetitions")->isEnabled());
    box("repetitions")->setText(QStringLiteral("2"));
    click(QStringLiteral("repeatSlides"));
    EXPECT_FALSE(box("repetitions")->isEnabled());
    EXPECT_FALSE(check("limitReps")->isEnabled());

    list("methodCombo")->setCurrentIndex(3);
    click(QStringLiteral("overlayComposite"));
    EXPECT_TRUE(list("overlayCompositeType")->isEnabled());
    EXPECT_TRUE(box("overlayTransparentColor")->isEnabled());
    // Entry 1 swaps the swatch panel for the one with the low, high and gamma boxes.
    list("overlayCompositeType")->setCurrentIndex(1);
    EXPECT_TRUE(shown("overlayCompositeStandardGreenScreen"));
    EXPECT_FALSE(shown("overlayCompositeStandardFrame"));
    EXPECT_TRUE(box("overlayLow")->isEnabled());
    click(QStringLiteral("overlayComposite"));
    EXPECT_FALSE(box("overlayLow")->isEnabled());
    EXPECT_TRUE(check("overlayComposite")->isEnabled());

    // The limit is written while its switch is on, even with repeating off.
    QString xml = ok();
    // mid(2, 2) takes the third and fourth attributes of INTERLEAVE, repeat and repetitions, which
    // follow startOffset and duration.
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE").mid(2, 2), (QStringList{"repeat=false", "repetitions=2"}));
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/OVERLAY").last(), "composite=none");
    // Repeating goes back on and the limit goes off. The box still holds 2, but without the limit
    // repetitions is written empty.
    click(QStringLiteral("repeatSlides"));
    click(QStringLiteral("limitReps"));
    xml = ok();
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE").mid(2, 2), (QStringList{"repeat=true", "repetitions="}));
}

TEST_F(MultimediaDlgTest, TransitionOptionsFollowTheirTransition)
{
    dialog->Init(QString(), 2);
    list("transInCombo")->setCurrentText(QStringLiteral("Flip Turn"));
    list("transOutCombo")->setCurrentText(QStringLiteral("Wipe"));
    ASSERT_TRUE(shown("transInOptions"));
    ASSERT_TRUE(shown("transOutOptions"));

    // The options dialog gets the transition length as it stands.
    box("transitionLength")->setText(QStringLiteral("2"));
    answerOptions([](TransitionOptions& options) {
        EXPECT_EQ(options.currentPanel()->title(), "Flip Turn");
        // The 9 does not survive: the stored options checked below have vflips=6.
        options.findChild<QLineEdit*>("flipTurnVFlips")->setText("9");
        options.findChild<QPushButton*>("OKButton")->click();
    });
    click(QStringLiteral("transInOptions"));
    answerOptions([](TransitionOptions& options) {
        options.findChild<QComboBox*>("wipeDirection")->setCurrentText("up");
        options.findChild<QPushButton*>("OKButton")->click();
    });
    click(QStringLiteral("transOutOptions"));
    // Cancel keeps what was set; the button opens on the stored options.
    answerOptions([](TransitionOptions& options) {
        EXPECT_EQ(options.findChild<QComboBox*>("wipeDirection")->currentText(), "up");
        options.findChild<QComboBox*>("wipeDirection")->setCurrentText("down");
        options.findChild<QPushButton*>("CancelButton")->click();
    });
    click(QStringLiteral("transOutOptions"));
    QString xml = ok();
    EXPECT_EQ(paramOf(xml, "in"), "vflips=6 hflips=0 nturns=4");
    EXPECT_EQ(paramOf(xml, "out"), "dir=up");

    // Editing the length drops Flip Turn's options only.
    box("transitionLength")->setText(QString());
    // setText does not emit textEdited, which Qt sends for the user's own edits, so the signal is
    // emitted by hand to stand for typing.
    emit box("transitionLength")->textEdited(QStringLiteral("1"));
    xml = ok();
    EXPECT_EQ(paramOf(xml, "in"), "");
    EXPECT_EQ(paramOf(xml, "out"), "dir=up");

    // Another transition starts from its own defaults.
    list("transOutCombo")->setCurrentText(QStringLiteral("Push"));
    // The up chosen for Wipe must not be carried over to Push, so PARAM is gone until Push gets
    // options of its own.
    xml = ok();
    EXPECT_EQ(paramOf(xml, "out"), "");
    EXPECT_EQ(attributesAt(xml, "MULTIMEDIA/INTERLEAVE").last(), "transitionOut=Push");
    list("transOutCombo")->setCurrentText(QStringLiteral("Swirl"));
    EXPECT_FALSE(shown("transOutOptions"));
}

TEST_F(MultimediaDlgTest, CancelAndTheCloseBoxKeepTheDocument)
{
    const QString stored = QStringLiteral("<MULTIMEDIA type='none'/>");
    dialog->Init(stored, 2);
    // Confirming first sets DialogResult to 1, so the 2 checked after Cancel must come from the
    // Cancel button and not from an earlier state.
    ok();
    list("methodCombo")->setCurrentIndex(3);
    click(QStringLiteral("CancelButton"));
    EXPECT_EQ(dialog->DialogResult, 2);

    dialog->Init(stored, 2);
    ok();
    ASSERT_EQ(dialog->DialogResult, 1);
    const QString confirmed = dialog->getXML();
    // The confirmed text is loaded again and then changed in the controls; closing must leave
    // getXML at the loaded text, without the change to entry 0.
    dialog->Init(confirmed, 2);
    list("methodCombo")->setCurrentIndex(0);
    dialog->show();
    dialog->close();
    EXPECT_EQ(dialog->DialogResult, 2);
    EXPECT_EQ(dialog->getXML(), confirmed);
}

// ---- Preview with a fake builder and player -----------------------------------

TEST_F(MultimediaDlgTest, NothingRendersBeforeThePreviewButton)
{
    dialog->Init(QString(), 2);
    list("methodCombo")->setCurrentIndex(3);
    // These edits would refresh a running preview; before the Preview button has been used they
    // must reach neither the builder nor the player.
    type("overlayOpacity", QStringLiteral("50"));
    click(QStringLiteral("overlayPosition4"));
    EXPECT_TRUE(log->calls.isEmpty());
    EXPECT_TRUE(player->calls.isEmpty());
    EXPECT_FALSE(control<QPushButton>(QStringLiteral("playButton"))->isEnabled());
}

TEST_F(MultimediaDlgTest, PreviewRendersWithThePostProductionAndPlays)
{
    post = QStringLiteral("<POST version='1'/>");
    dialog->Init(QString(), 2);
    list("methodCombo")->setCurrentIndex(3);
    click(QStringLiteral("Preview"));
    // The order matters: the builder gets the project's texts first, then makes the layout script,
    // and the post-production is put on top of that. The player then opens the file from the last
    // step.
    EXPECT_EQ(log->calls,
        (QStringList{"SetXML <CONCAT/> <SEQUENCES/>", "embed preview_build.avs 0 true",
            "post <POST version='1'/> preview_post"}));
    EXPECT_EQ(attributesAt(log->lastXml, "MULTIMEDIA"), QStringList{"type=overlay"});
    EXPECT_EQ(player->calls, (QStringList{"open " + dir.filePath("preview_post.mp4"), "play"}));
    EXPECT_TRUE(control<QPushButton>(QStringLiteral("playButton"))->isEnabled());
    EXPECT_TRUE(dialog->previewError().isEmpty());
}

TEST_F(MultimediaDlgTest, AnOverlayChangeReloadsTheLayoutWhereThePlayerWas)
{
    dialog->Init(QString(), 2);
    list("methodCombo")->setCurrentIndex(3);
    click(QStringLiteral("Preview"));
    // A refresh leaves out the post-production step, so the player opens the layout file and not
    // preview_post.mp4.
    const QString layout = dir.filePath("preview_build.mp4");

    // Paused at 12 s: the layout alone comes back paused at 12 s.
    player->advance(12);
    click(QStringLiteral("pauseButton"));
    log->calls.clear();
    player->calls.clear();
    type("overlayOpacity", QStringLiteral("50"));
    // SetXML appears again because the first refresh makes its own builder instead of using the
    // one from the Preview button.
    EXPECT_EQ(log->calls, (QStringList{"SetXML <CONCAT/> <SEQUENCES/>", "embed preview_build.avs 0 true"}));
    EXPECT_TRUE(log->lastXml.contains(QStringLiteral("opacity='50'")));
    EXPECT_EQ(player->calls, (QStringList{"open " + layout, "seek 12", "pause"}));
    EXPECT_FALSE(player->isPlaying());

    // Playing: it goes on playing from the same place; the builder made at the
    // first refresh serves again.
    click(QStringLiteral("playButton"));
    // Adds 3 s to the 12 s where the player was paused, so the refresh has to seek to 15.
    player->advance(3);
    log->calls.clear();
    player->calls.clear();
    click(QStringLiteral("overlayPosition8"));
    // No SetXML this time: the kept builder already has the project's texts.
    EXPECT_EQ(log->calls, QStringList{"embed preview_build.avs 0 true"});
    EXPECT_EQ(player->calls, (QStringList{"open " + layout, "seek 15", "play"}));
    EXPECT_TRUE(player->isPlaying());

    // Leaving a box unchanged renders nothing.
    log->calls.clear();
    type("overlayOpacity", QStringLiteral("50"));
    type("overlayWidth", QStringLiteral("160"));
    EXPECT_EQ(embedCalls(), 0);
    // Keying changes refresh too.
    click(QStringLiteral("overlayComposite"));
    list("overlayCompositeType")->setCurrentIndex(2);
    list("overlayMode")->setCurrentIndex(1);
    // One render for each of the three changes: the switch, the key type and the mode.
    EXPECT_EQ(embedCalls(), 3);
}

TEST_F(MultimediaDlgTest, TransportButtonsAndSliderDriveThePlayer)
{
    dialog->Init(QString(), 2);
    click(QStringLiteral("Preview"));
    auto* slider = control<QSlider>(QStringLiteral("mediaSlider"));
    EXPECT_EQ(slider->maximum(), 10000);

    // The slider follows the player on its timer.
    player->advance(15);
    // 15 s of 60 s is a quarter, and a quarter of the slider's 10000 steps is 2500. The slider
    // moves on a timer, so the test waits for the value, up to 5 s, instead of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() == 2500; }, 5000)) << slider->value();

    // Dragging to the middle of the 60 s preview moves to 30 s.
    emit slider->sliderMoved(5000);
    EXPECT_DOUBLE_EQ(player->position(), 30.0);

    click(QStringLiteral("stopButton"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->position(), 0.0);
}

TEST_F(MultimediaDlgTest, TheColourPickWorksOnlyForTheStandardKeyOfTheOverlay)
{
    dialog->Init(QString(), 2);
    // The fake player shows no picture; each state that allows no pick says so first.
    EXPECT_FALSE(dialog->pickColor(QPoint(10, 10))); // interleave
    list("methodCombo")->setCurrentIndex(3);
    EXPECT_FALSE(dialog->pickColor(QPoint(10, 10))); // composite off
    click(QStringLiteral("overlayComposite"));
    list("overlayCompositeType")->setCurrentIndex(1);
    EXPECT_FALSE(dialog->pickColor(QPoint(10, 10))); // green screen
    // Back to the standard key, the one state where a pick is allowed, so what refuses it now is
    // the lack of a picture.
    list("overlayCompositeType")->setCurrentIndex(0);
    EXPECT_FALSE(dialog->pickColor(QPoint(10, 10))); // no picture yet
    EXPECT_EQ(box("overlayTransparentColor")->text(), "");
}

TEST_F(MultimediaDlgTest, ABuilderFailureIsShownAndNothingPlays)
{
    MultimediaPreviewSource source;
    source.newBuilder = []() -> std::unique_ptr<ClipBuilder> {
        // The dialog has to catch this error and show its text; if it got out of the click, the
        // test would fail.
        throw automation::Error(QStringLiteral("Embed definition is corrupt"));
    };
    // A second dialog with its own player: the fixture's pointer now refers to that one, so the
    // last check looks at the player that must stay idle.
    MultimediaDlg failing(source, nullptr, [this](VideoFrameView*) {
        auto fake = std::make_unique<FakeMediaPlayer>();
        player = fake.get();
        return fake;
    });
    failing.Init(QString(), 2);
    failing.findChild<QPushButton*>("Preview")->click();
    EXPECT_EQ(failing.previewError(), "Embed definition is corrupt");
    EXPECT_EQ(failing.findChild<QLabel*>("previewStatus")->text(), "Embed definition is corrupt");
    EXPECT_TRUE(player->calls.isEmpty());
}

} // namespace
