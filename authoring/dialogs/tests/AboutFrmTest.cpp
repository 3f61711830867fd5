#include "AboutFrm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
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
    EXPECT_EQ(AboutFrm::AppVersion(), QStringLiteral("%1.%2.%3")
                                          .arg(match.captured(1).toInt())
                                          .arg(match.captured(2).toInt())
                                          .arg(match.captured(3).toInt()));
}
