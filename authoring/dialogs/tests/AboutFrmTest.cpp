/*
 * Checks the about box as the user meets it: the caption and version text, the OK button, and the
 * picture taken from the application's window icon. Controls are looked up by object name, so
 * renaming one in the dialog breaks these tests. The version test reads the project's
 * CMakeLists.txt, so it needs the source tree at run time.
 */
#include "AboutFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QPushButton>

TEST(AboutFrmTest, ShowsTheVersionAfterTheCaption)
{
    AboutFrm about;
    EXPECT_EQ(about.windowTitle(), "About Zelvo Orbette");
    auto* label = about.findChild<QLabel*>("versionLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Zelvo Orbette v" + AboutFrm::AppVersion());

    about.Init(QStringLiteral("2.3.30"));
    EXPECT_EQ(label->text(), "Zelvo Orbette v2.3.30");

    // Shown first, because a box that was never shown would pass the check after the click anyway.
    about.show();
    about.findChild<QPushButton*>("OKButton")->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(AboutFrmTest, VersionIsTheProjectsVersionInPlainNumbers)
{
    QFile project(QStringLiteral(ORBETTE_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(project\(\S+\s+VERSION\s+(\d+)\.(\d+)\.(\d+))"))
            .match(QString::fromUtf8(project.readAll()));
    ASSERT_TRUE(match.hasMatch());
    // toInt drops leading zeros, so a project version of 2.03.30 is expected as 2.3.30.
    EXPECT_EQ(AboutFrm::AppVersion(), QStringLiteral("%1.%2.%3")
                                          .arg(match.captured(1).toInt())
                                          .arg(match.captured(2).toInt())
                                          .arg(match.captured(3).toInt()));
}

// The box shows the program's picture in its frame; a program without a picture shows no
// empty frame in its place.
TEST(AboutFrmTest, ShowsTheProgramsPictureOrNoFrame)
{
    QPixmap picture(48, 48);
    picture.fill(Qt::darkCyan);
    const struct {
        const char* what;
        QIcon icon;
        bool framed;
    } cases[] = {
        {"without a picture", QIcon(), false},
        {"with a picture", QIcon(picture), true},
    };
    // The window icon belongs to the whole application, so the old one is kept here and put back
    // for the tests that follow.
    const QIcon before = QApplication::windowIcon();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setWindowIcon(c.icon);
        AboutFrm about;
        about.show();
        auto* frame = about.findChild<QFrame*>("logoFrame");
        auto* logo = about.findChild<QLabel*>("logo");
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(frame->isVisible(), c.framed);
        EXPECT_EQ(!logo->pixmap().isNull(), c.framed);
    }
    QApplication::setWindowIcon(before);
}
