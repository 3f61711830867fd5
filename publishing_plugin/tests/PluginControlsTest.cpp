// The plug-in's controls on their own: the quota bar's kept properties and
// saved design, the picture button's three looks, its events and saved
// design, and the upgrade prompt driven through its picture buttons.
#include "Automation.h"
#include "QuotaBar.h"
#include "TriStateButton.h"
#include "UpgradePrompt.h"

#include <QApplication>
#include <QDataStream>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The bag as a host stores it and reads it back.
QVariantMap storedAndReadBack(const QVariantMap& bag)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << bag;
    }
    QDataStream in(bytes);
    QVariantMap read;
    in >> read;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    return read;
}

QPixmap filled(int width, int height, const QColor& colour)
{
    QPixmap picture(width, height);
    picture.fill(colour);
    return picture;
}

bool samePicture(const QPixmap& a, const QPixmap& b)
{
    return a.isNull() == b.isNull() && a.toImage() == b.toImage();
}

}  // namespace

// ---- the quota bar -------------------------------------------------------------------

TEST(QuotaBarTest, KeptPropertiesStartAtTheirDefaultsWithTheContainersFont)
{
    QWidget container;
    QFont ambient(QStringLiteral("DejaVu Serif"), 13);
    container.setFont(ambient);
    QuotaBar bar(&container);
    EXPECT_EQ(bar.BackColor(), QColor(0, 0, 0));
    EXPECT_EQ(bar.ForeColor(), QColor(0, 0, 0));
    EXPECT_FALSE(bar.Enabled());
    EXPECT_EQ(bar.Font(), container.font());
    EXPECT_EQ(bar.BackStyle(), 0);
    EXPECT_EQ(bar.BorderStyle(), 0);
    // Only what differs from its default is saved: a new bar's empty caption.
    EXPECT_EQ(bar.WriteProperties(), (QVariantMap{{"description", QString()}}));
}

TEST(QuotaBarTest, TheSavedDesignRoundTripsAndALoadedBarShowsNoColourYet)
{
    QWidget container;
    QuotaBar bar(&container);
    bar.setBackColor(QColor(10, 20, 30));
    bar.setForeColor(QColor(200, 100, 0));
    bar.setEnabledProperty(true);
    QFont font(QStringLiteral("DejaVu Sans Mono"), 17, QFont::Bold);
    bar.setFontProperty(font);
    bar.setBackStyle(1);
    bar.setBorderStyle(2);
    bar.setDescription(QStringLiteral("Storage"));
    bar.setQuotaUsed(QStringLiteral("01:30:00"));
    bar.setQuotaLimit(QStringLiteral("02:00:00"));
    bar.setPercentUsed(95);
    const QVariantMap bag = storedAndReadBack(bar.WriteProperties());
    EXPECT_EQ(bag.size(), 10);

    QWidget other;
    QuotaBar loaded(&other);
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.BackColor(), QColor(10, 20, 30));
    EXPECT_EQ(loaded.ForeColor(), QColor(200, 100, 0));
    EXPECT_TRUE(loaded.Enabled());
    EXPECT_EQ(loaded.Font(), font);
    EXPECT_EQ(loaded.BackStyle(), 1);
    EXPECT_EQ(loaded.BorderStyle(), 2);
    EXPECT_EQ(loaded.description(), QStringLiteral("Storage"));
    EXPECT_EQ(loaded.quotaUsed(), QStringLiteral("01:30:00"));
    EXPECT_EQ(loaded.quotaLimit(), QStringLiteral("02:00:00"));
    EXPECT_EQ(loaded.percentUsed(), 95.0f);
    // The position only: the standard colour and no percentage until percentUsed is set.
    EXPECT_TRUE(loaded.ProgressBar1->styleSheet().isEmpty());
    EXPECT_TRUE(loaded.used->styleSheet().isEmpty());
    EXPECT_TRUE(loaded.percentUsedText->text().isEmpty());
    // The kept properties change nothing that is drawn.
    EXPECT_TRUE(loaded.isEnabled());
    EXPECT_EQ(loaded.font(), other.font());
    // Saved again, the design is the same.
    EXPECT_EQ(loaded.WriteProperties(), bag);

    // A percentage past the bar is saved as the bar's position.
    bar.setPercentUsed(150);
    EXPECT_EQ(bar.WriteProperties().value("percentUsed").toFloat(), 100.0f);

    // What the bag lacks takes its default.
    QuotaBar bare(&other);
    bare.setBackColor(Qt::red);
    bare.setPercentUsed(40);
    bare.ReadProperties({});
    EXPECT_EQ(bare.BackColor(), QColor(0, 0, 0));
    EXPECT_EQ(bare.Font(), other.font());
    EXPECT_EQ(bare.description(), QuotaBar::kDefaultDescription);
    EXPECT_EQ(bare.quotaUsed(), QStringLiteral("00:00:00"));
    EXPECT_EQ(bare.percentUsed(), 0.0f);
    EXPECT_TRUE(bare.WriteProperties().isEmpty());
}

TEST(QuotaBarTest, HostsSetThePropertiesByNameAndEachSetterReportsItsChange)
{
    QWidget container;
    QuotaBar bar(&container);
    QSignalSpy changes(&bar, &QuotaBar::propertyChanged);
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"BackColor", QColor(1, 2, 3)},
        {"ForeColor", QColor(4, 5, 6)},
        {"Enabled", true},
        {"Font", QFont(QStringLiteral("DejaVu Sans"), 21)},
        {"BackStyle", 1},
        {"BorderStyle", 1},
        {"description", QStringLiteral("Viewer Hours")},
        {"quotaUsed", QStringLiteral("00:10:00")},
        {"quotaLimit", QStringLiteral("01:00:00")},
        {"percentUsed", 16.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(automation::invoke(&bar, name, {c.value}));
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.takeLast().at(0).toString(), name);
        const QVariant read = automation::invoke(&bar, name).value;
        if (name == QLatin1String("percentUsed"))
            EXPECT_EQ(read.toFloat(), 17.0f);  // the bar's whole-number position
        else
            EXPECT_EQ(read, c.value);
    }
    // The bar's own Enabled and Font are not the widget's.
    ASSERT_TRUE(automation::invoke(&bar, QStringLiteral("Enabled"), {false}));
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.font(), container.font());
    EXPECT_TRUE(automation::invoke(&bar, QStringLiteral("Refresh")));
}

// ---- the picture button ------------------------------------------------------------------

class PluginTriStateButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button = new TriStateButton(&window);
        button->move(10, 10);
        window.resize(300, 200);
    }

    // The picture the up element shows now.
    QPixmap upShown() const { return button->upImage->pixmap(); }

    QWidget window;
    TriStateButton* button = nullptr;
    const QPixmap up = filled(90, 30, Qt::blue);
    const QPixmap down = filled(90, 30, Qt::darkBlue);
    const QPixmap disabled = filled(90, 30, Qt::gray);
};

TEST_F(PluginTriStateButtonTest, TakesTheSizeOfItsFirstPictureWhateverTheHostSays)
{
    button->resize(200, 80);
    EXPECT_EQ(button->size(), QSize(200, 80));  // no picture: the host's size stands
    button->setImageDisabled(filled(40, 20, Qt::gray));
    EXPECT_EQ(button->size(), QSize(40, 20));
    button->setImageUp(up);
    EXPECT_EQ(button->size(), QSize(90, 30));
    button->resize(300, 120);
    EXPECT_EQ(button->size(), QSize(90, 30));
    window.show();
    EXPECT_EQ(button->upImage->geometry(), QRect(0, 0, 90, 30));
    EXPECT_EQ(button->disabledImage->geometry(), QRect(0, 0, 90, 30));

    // A picture drawn for a dense screen covers the size it stands for, not its pixel count.
    QPixmap dense = filled(180, 60, Qt::blue);
    dense.setDevicePixelRatio(2.0);
    button->setImageUp(dense);
    EXPECT_EQ(button->size(), QSize(90, 30));
}

TEST_F(PluginTriStateButtonTest, PressShowsTheDownPictureAndAClickOnTheUpPictureRaisesClick)
{
    button->setImageUp(up);
    button->setImageDown(down);
    button->setImageDisabled(disabled);
    window.show();
    QSignalSpy clicks(button, &TriStateButton::Click);
    QSignalSpy surface(button, &TriStateButton::OnClick);

    QTest::mousePress(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(samePicture(upShown(), down));
    EXPECT_TRUE(samePicture(button->ImageUp(), up));  // held while pressed
    EXPECT_TRUE(clicks.isEmpty());
    QTest::mouseRelease(button->upImage, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(samePicture(upShown(), up));
    EXPECT_EQ(clicks.size(), 1);

    // Let go beside the button: the up picture comes back, without a click.
    QTest::mousePress(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button->upImage, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_TRUE(samePicture(upShown(), up));
    // Another mouse button presses the button too, but only the left one clicks.
    QTest::mousePress(button->upImage, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(samePicture(upShown(), down));
    QTest::mouseRelease(button->upImage, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(samePicture(upShown(), up));
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_TRUE(surface.isEmpty());

    // Without a down picture the up element is empty while pressed.
    button->setImageDown(QPixmap());
    QTest::mousePress(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(upShown().isNull());
    QTest::mouseRelease(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(samePicture(upShown(), up));
    EXPECT_EQ(clicks.size(), 2);
}

TEST_F(PluginTriStateButtonTest, DisabledItShowsOnlyTheDisabledPictureAndRaisesNoClick)
{
    button->setImageUp(up);
    button->setImageDown(down);
    button->setImageDisabled(disabled);
    window.show();
    QSignalSpy clicks(button, &TriStateButton::Click);
    QSignalSpy surface(button, &TriStateButton::OnClick);
    QSignalSpy changes(button, &TriStateButton::propertyChanged);

    ASSERT_TRUE(automation::invoke(button, QStringLiteral("Enabled"), {false}));
    EXPECT_EQ(changes.takeLast().at(0).toString(), QStringLiteral("Enabled"));
    EXPECT_FALSE(button->upImage->isVisible());
    EXPECT_FALSE(button->downImage->isVisible());
    EXPECT_TRUE(button->disabledImage->isVisible());
    // The widget itself stays enabled: only the look changes.
    EXPECT_TRUE(button->isEnabled());
    // The disabled picture takes no mouse: the press reaches the control's own surface.
    QTest::mouseClick(button->disabledImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_EQ(surface.size(), 1);

    button->setEnabledProperty(true);
    EXPECT_TRUE(button->upImage->isVisible());
    EXPECT_TRUE(button->downImage->isVisible());
    QTest::mouseClick(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.size(), 1);

    // Switched off in the middle of a press, it gives the up picture back.
    QTest::mousePress(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    button->setEnabledProperty(false);
    EXPECT_TRUE(samePicture(button->upImage->pixmap(), up));
    button->setEnabledProperty(true);
    EXPECT_TRUE(samePicture(button->ImageUp(), up));
    EXPECT_TRUE(automation::invoke(button, QStringLiteral("Refresh")));
    EXPECT_TRUE(samePicture(button->ImageUp(), up));
}

TEST_F(PluginTriStateButtonTest, TheFocusGoesToTheHolderWhoseKeyReleasesAreKeyUp)
{
    window.show();
    QSignalSpy keys(button, &TriStateButton::KeyUp);
    button->setFocus();
    EXPECT_EQ(window.focusWidget(), button->focusHolder);
    EXPECT_FALSE(QRect(QPoint(0, 0), button->size()).intersects(button->focusHolder->geometry()));
    // The simulated release of A with Shift held is followed by Shift's own release.
    QTest::keyRelease(button->focusHolder, Qt::Key_A, Qt::ShiftModifier);
    ASSERT_GE(keys.size(), 1);
    EXPECT_EQ(keys.first().at(0).toInt(), int(Qt::Key_A));
    EXPECT_EQ(keys.first().at(1).toInt(), 1);
}

TEST_F(PluginTriStateButtonTest, TheSavedDesignRoundTripsAndALoadedButtonTakesItsLook)
{
    // A new button saves nothing.
    EXPECT_TRUE(button->WriteProperties().isEmpty());
    button->setBackColor(QColor(9, 8, 7));
    button->setForeColor(QColor(1, 1, 1));
    button->setBackStyle(1);
    button->setBorderStyle(1);
    button->setImageUp(up);
    button->setImageDown(down);
    button->setImageDisabled(disabled);
    button->setEnabledProperty(false);
    const QVariantMap bag = storedAndReadBack(button->WriteProperties());
    EXPECT_EQ(bag.size(), 8);

    TriStateButton loaded(&window);
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.BackColor(), QColor(9, 8, 7));
    EXPECT_EQ(loaded.ForeColor(), QColor(1, 1, 1));
    EXPECT_EQ(loaded.BackStyle(), 1);
    EXPECT_EQ(loaded.BorderStyle(), 1);
    EXPECT_FALSE(loaded.Enabled());
    EXPECT_TRUE(samePicture(loaded.ImageUp(), up));
    EXPECT_TRUE(samePicture(loaded.ImageDown(), down));
    EXPECT_TRUE(samePicture(loaded.ImageDisabled(), disabled));
    EXPECT_EQ(loaded.size(), QSize(90, 30));
    EXPECT_TRUE(loaded.upImage->isHidden());
    EXPECT_TRUE(loaded.downImage->isHidden());
    // Saved again, the design is the same (pictures compared by their pixels).
    const QVariantMap again = loaded.WriteProperties();
    EXPECT_EQ(again.keys(), bag.keys());
    for (auto it = bag.cbegin(); it != bag.cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        if (it.key().startsWith(QLatin1String("Image")))
            EXPECT_TRUE(samePicture(again.value(it.key()).value<QPixmap>(), it.value().value<QPixmap>()));
        else
            EXPECT_EQ(again.value(it.key()), it.value());
    }
    // A bag without Enabled loads an enabled button.
    loaded.ReadProperties({});
    EXPECT_TRUE(loaded.Enabled());
    EXPECT_FALSE(loaded.upImage->isHidden());
}

// ---- the upgrade prompt -----------------------------------------------------------------

TEST(UpgradePromptTest, ButtonsAndChoice)
{
    UpgradePrompt prompt;
    prompt.Init(1, QStringLiteral(" Would you like to upgrade?"), QStringLiteral("msg"), true, true,
                false);
    EXPECT_TRUE(prompt.upgradeButton->isVisibleTo(&prompt));
    EXPECT_TRUE(prompt.noButton->isVisibleTo(&prompt));
    EXPECT_FALSE(prompt.OKButton->isVisibleTo(&prompt));
    EXPECT_EQ(prompt.pictureIndex(), 1);
    QTest::mouseClick(prompt.upgradeButton->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(prompt.choice, UpgradePrompt::Upgrade);
    prompt.Init(2, QStringLiteral("Limits"), QStringLiteral("msg"), false, false, true);
    EXPECT_EQ(prompt.choice, UpgradePrompt::No);
    EXPECT_EQ(prompt.pictureIndex(), 2);
    EXPECT_TRUE(prompt.OKButton->isVisibleTo(&prompt));
    QTest::mouseClick(prompt.OKButton->upImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(prompt.choice, UpgradePrompt::OK);
}

TEST(UpgradePromptTest, EachPictureButtonEndsTheModalShowingWithItsChoice)
{
    const struct {
        const char* button;
        short choice;
    } cases[] = {{"upgradeButton", UpgradePrompt::Upgrade},
                 {"noButton", UpgradePrompt::No},
                 {"OKButton", UpgradePrompt::OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        UpgradePrompt prompt;
        prompt.Init(1, QStringLiteral("Caption"), QStringLiteral("Message"), true, true, true);
        auto* button = prompt.findChild<TriStateButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // Each button is drawn from its three pictures and takes their size.
        EXPECT_FALSE(button->ImageUp().isNull());
        EXPECT_FALSE(button->ImageDown().isNull());
        EXPECT_FALSE(button->ImageDisabled().isNull());
        EXPECT_NE(button->ImageUp().toImage(), button->ImageDown().toImage());
        EXPECT_EQ(button->size(), button->ImageUp().size());
        bool pressed = false;
        QTimer::singleShot(0, &prompt, [&] {
            QTest::mousePress(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
            pressed = !samePicture(button->upImage->pixmap(), button->ImageUp());
            // With ORBETTE_SCREENSHOT_DIR set, the prompt is saved with the button held down.
            const QString shots = qEnvironmentVariable("ORBETTE_SCREENSHOT_DIR");
            if (!shots.isEmpty())
                prompt.grab().save(QStringLiteral("%1/upgrade-prompt-%2.png").arg(shots, QLatin1String(c.button)));
            QTest::mouseRelease(button->upImage, Qt::LeftButton, {}, QPoint(5, 5));
        });
        prompt.exec();
        EXPECT_TRUE(pressed);  // the down picture showed while pressed
        EXPECT_EQ(prompt.choice, c.choice);
        EXPECT_TRUE(prompt.isHidden());
    }
}
