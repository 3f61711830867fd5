#include "PostDocument.h"

#include <gtest/gtest.h>

namespace {

PostDocument filled()
{
    PostDocument d;
    d.intro.show = true;
    d.intro.start = QStringLiteral("1.5");
    d.intro.end = QStringLiteral("4");
    d.intro.kind = PostDocument::Clip::Kind::ImageAudio;
    d.intro.imageWithAudioName = QStringLiteral("/m/it's.png");
    d.intro.audioName = QStringLiteral("/m/a]]>b.wav");
    d.outro.show = true;
    d.outro.kind = PostDocument::Clip::Kind::Video;
    d.outro.videoName = QStringLiteral("/m/outro.avi");
    d.titles.show = true;
    d.titles.base = QStringLiteral("Outro");
    d.titles.type = PostDocument::Titles::Type::Text;
    d.titles.italic = true;
    d.titles.text = QStringLiteral("Line 1\r\nLine <2> & 'x'");
    d.titles.haloColor = QStringLiteral("0B0A00");
    d.credits.show = true;
    d.credits.textColor = QStringLiteral("00FF00");
    d.credits.speed = QStringLiteral("4");
    d.credits.list = { { QStringLiteral("Camera"), QStringLiteral("Ann") }, { QStringLiteral("Cut"), QString() } };
    return d;
}

TEST(PostDocument, WrittenDocumentReadsBackWhole)
{
    const PostDocument d = filled();
    const QString text = d.write();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<POST version='1'><INTRO disabled='false'><CLIP start='1.5' end='4'>"
                                               "<TRACK srctype='image'><![CDATA[/m/it's.png]]></TRACK>")))
        << text.toStdString();
    PostDocument r;
    ASSERT_EQ(r.read(text), PostDocument::ReadResult::Read);
    EXPECT_TRUE(r.intro.show);
    EXPECT_EQ(r.intro.start, QStringLiteral("1.5"));
    EXPECT_EQ(r.intro.kind, PostDocument::Clip::Kind::ImageAudio);
    EXPECT_EQ(r.intro.imageWithAudioName, QStringLiteral("/m/it's.png"));
    EXPECT_EQ(r.intro.audioName, QStringLiteral("/m/a]]>b.wav"));
    EXPECT_EQ(r.outro.kind, PostDocument::Clip::Kind::Video);
    EXPECT_EQ(r.outro.videoName, QStringLiteral("/m/outro.avi"));
    EXPECT_EQ(r.titles.base, QStringLiteral("Outro"));
    EXPECT_TRUE(r.titles.italic);
    EXPECT_FALSE(r.titles.bold);
    EXPECT_EQ(r.titles.text, QStringLiteral("Line 1\r\nLine <2> & 'x'"));
    EXPECT_EQ(r.titles.haloColor, QStringLiteral("0B0A00"));
    EXPECT_EQ(r.credits.textColor, QStringLiteral("00FF00"));
    EXPECT_EQ(r.credits.speed, QStringLiteral("4"));
    ASSERT_EQ(r.credits.list.size(), 2);
    EXPECT_EQ(r.credits.list[1].title, QStringLiteral("Cut"));
    EXPECT_EQ(r.credits.list[1].name, QString());
}

// A clip section without a file is written switched off, with its times and no TRACK.
TEST(PostDocument, SectionWithoutAFileIsOff)
{
    PostDocument d;
    d.intro.show = true;
    d.intro.kind = PostDocument::Clip::Kind::Video;
    d.intro.start = QStringLiteral("0");
    d.intro.end = QStringLiteral("2");
    d.outro.show = true;
    d.outro.kind = PostDocument::Clip::Kind::ImageAudio;
    d.outro.imageWithAudioName = QStringLiteral("/m/p.png");
    const QString text = d.write();
    EXPECT_TRUE(text.contains(QStringLiteral("<INTRO disabled='true'><CLIP start='0' end='2'/></INTRO>")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<OUTRO disabled='true'><CLIP start='' end=''/></OUTRO>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<TITLES disabled='true' startOffset='0.0' base='Main'/>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<CREDITLIST delay='0.0' spacing='2.5' speed='1' padding='10' "
                                             "align='outer' font='Arial' size='20' textColor='FFFFFF' "
                                             "haloColor='000000' bold='false' italic='false' underlined='false' "
                                             "opacity='100'/>")));
}

TEST(PostDocument, ReaderRules)
{
    PostDocument d;
    EXPECT_EQ(d.read(QString()), PostDocument::ReadResult::Empty);
    EXPECT_EQ(d.read(QStringLiteral("<POST")), PostDocument::ReadResult::Corrupt);
    EXPECT_EQ(d.read(QStringLiteral("<POST version=''><INTRO disabled='false'/></POST>")),
        PostDocument::ReadResult::NoVersion);
    EXPECT_FALSE(d.intro.show);
    ASSERT_EQ(d.read(QStringLiteral("<POST version='1'><INTRO disabled='FALSE'><CLIP/></INTRO>"
                                    "<TITLES><TITLE type='TEXT'><TEXT bold='1' centered='TRUE'>a\nb</TEXT></TITLE>"
                                    "</TITLES><CREDITS/></POST>")),
        PostDocument::ReadResult::Read);
    EXPECT_TRUE(d.intro.show);
    EXPECT_EQ(d.intro.kind, PostDocument::Clip::Kind::None);
    EXPECT_FALSE(d.titles.bold);
    EXPECT_TRUE(d.titles.centered);
    EXPECT_EQ(d.titles.text, QStringLiteral("a\r\nb"));
    EXPECT_EQ(d.titles.base, QStringLiteral("main"));
    EXPECT_TRUE(d.credits.show);
    EXPECT_TRUE(d.credits.list.isEmpty());
    // An image title without a transparent colour has none.
    ASSERT_EQ(d.read(QStringLiteral("<POST version='1'><TITLES><TITLE type='image'><IMAGE>/p.png</IMAGE></TITLE>"
                                    "</TITLES></POST>")),
        PostDocument::ReadResult::Read);
    EXPECT_EQ(d.titles.transColor, QString());
    EXPECT_EQ(d.titles.imageName, QStringLiteral("/p.png"));
}

TEST(PostDocument, WebRgbString)
{
    EXPECT_EQ(WebRGBString(0x0000FF, false), QStringLiteral("FF0000"));
    EXPECT_EQ(WebRGBString(0x000A0B, false), QStringLiteral("0B0A00"));
    EXPECT_EQ(WebRGBString(0x000A0B, true), QStringLiteral("#0B0A00"));
}

} // namespace
