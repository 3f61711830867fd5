// Profiles: the shipped ones as they are staged in the application folder, what makes a
// profile unusable, and the ffmpeg options a profile stands for.

#include "WMProfile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kProfiles = QStringLiteral(ORBETTE_BUILD_APP_DIR "/profiles/");

QString profileText(const QString& streams)
{
    return QStringLiteral("<profile version=\"589824\" storageformat=\"1\" name=\"Test\">%1</profile>").arg(streams);
}

QString audioStream(const char* bitrate, const char* tag, const char* rate, const char* channels)
{
    return QStringLiteral("<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" bitrate=\"%1\">"
                          "<wmmediatype><waveformatex wFormatTag=\"%2\" nChannels=\"%4\" nSamplesPerSec=\"%3\"/>"
                          "</wmmediatype></streamconfig>")
        .arg(QLatin1String(bitrate), QLatin1String(tag), QLatin1String(rate), QLatin1String(channels));
}

QString videoStream(const char* bitrate, const char* compression, const char* width, const char* height,
                    const char* frameTime)
{
    return QStringLiteral("<streamconfig majortype=\"{73646976-0000-0010-8000-00aa00389b71}\" bitrate=\"%1\">"
                          "<videomediaprops maxkeyframespacing=\"30000000\"/><wmmediatype>"
                          "<videoinfoheader avgtimeperframe=\"%5\"><bitmapinfoheader biwidth=\"%3\" "
                          "biheight=\"%4\" bicompression=\"%2\"/></videoinfoheader></wmmediatype></streamconfig>")
        .arg(QLatin1String(bitrate), QLatin1String(compression), QLatin1String(width), QLatin1String(height),
             QLatin1String(frameTime));
}

TEST(WMProfile, ShippedProfilesDescribeTheBandwidths)
{
    struct Case {
        const char* file;
        wmedia::ContentType content;
        int audioBitrate, sampleRate, channels;
        int videoBitrate, width, height;
        const char* fps;
    } const cases[] = {
        {"28.prx", wmedia::AudioOnly, 24000, 22050, 1, 0, 0, 0, ""},
        {"56.prx", wmedia::AudioAndVideo, 24000, 11025, 1, 32000, 160, 120, "12"},
        {"100.prx", wmedia::AudioAndVideo, 24000, 22050, 1, 76000, 320, 240, "15"},
        {"300.prx", wmedia::AudioAndVideo, 64000, 44100, 2, 236000, 320, 240, "15"},
        {"sc.prx", wmedia::AudioAndVideo, 24000, 22050, 1, 276000, 800, 592, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        wmedia::Profile profile;
        ASSERT_TRUE(profile.load(kProfiles + QLatin1String(c.file))) << profile.errorText().toStdString();
        EXPECT_EQ(profile.contentType(), c.content);
        ASSERT_TRUE(profile.audio());
        EXPECT_EQ(profile.audio()->encoder, "wmav2");
        EXPECT_EQ(profile.audio()->bitrate, c.audioBitrate);
        EXPECT_EQ(profile.audio()->sampleRate, c.sampleRate);
        EXPECT_EQ(profile.audio()->channels, c.channels);
        // Every bandwidth's streams fit in it.
        const int total = c.audioBitrate + c.videoBitrate;
        EXPECT_LE(total, (QString(c.file) == "sc.prx" ? 300 : QString(c.file).section('.', 0, 0).toInt()) * 1000);
        if (c.content == wmedia::AudioOnly) {
            EXPECT_FALSE(profile.video());
            continue;
        }
        ASSERT_TRUE(profile.video());
        EXPECT_EQ(profile.video()->encoder, "wmv2");
        EXPECT_EQ(profile.video()->bitrate, c.videoBitrate);
        EXPECT_EQ(profile.video()->width, c.width);
        EXPECT_EQ(profile.video()->height, c.height);
        EXPECT_EQ(profile.video()->frameRate(), c.fps);
    }
}

TEST(WMProfile, UnusableProfilesSayWhy)
{
    const QString audio = audioStream("32000", "353", "22050", "1");
    const QString video = videoStream("100000", "WMV2", "320", "240", "666667");
    struct Case {
        const char* name;
        QString text;
        const char* reason;
    } const cases[] = {
        {"not XML", "<profile><streamconfig", "not valid XML"},
        {"other root", "<settings/>", "no <profile> element"},
        {"no streams", profileText({}), "neither a sound nor a picture stream"},
        {"sound below the encoder's lowest rate", profileText(audioStream("16000", "353", "22050", "1")),
         "below the 24000 bit/s"},
        {"other sound format", profileText(audioStream("32000", "85", "22050", "1")),
         "sound format 85 cannot be written"},
        {"six channels", profileText(audioStream("32000", "353", "22050", "6")), "must be 1 or 2"},
        {"sample rate too high", profileText(audioStream("32000", "353", "96000", "1")), "8000 to 48000"},
        {"no bit rate", profileText(audioStream("", "353", "22050", "1")), "must be a bit rate"},
        {"two sound streams", profileText(audio + audio), "only one sound stream"},
        {"other picture format", profileText(videoStream("100000", "WMV3", "320", "240", "666667")),
         "\"WMV3\" cannot be written"},
        {"picture too large", profileText(videoStream("100000", "WMV2", "8000", "240", "666667")),
         "picture size"},
        {"no frame time", profileText(videoStream("100000", "WMV2", "320", "240", "0")), "avgtimeperframe"},
        {"two picture streams", profileText(video + video), "only one picture stream"},
        {"script stream", profileText("<streamconfig majortype=\"{73636D64-0000-0010-8000-00AA00389B71}\" "
                                      "bitrate=\"1000\"/>"),
         "cannot be written (sound and pictures only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wmedia::Profile profile;
        EXPECT_FALSE(profile.loadFromText(c.text, "x.prx"));
        EXPECT_FALSE(profile.isLoaded());
        EXPECT_TRUE(profile.errorText().contains(c.reason)) << profile.errorText().toStdString();
        EXPECT_TRUE(profile.errorText().contains("x.prx")) << profile.errorText().toStdString();
    }

    wmedia::Profile missing;
    EXPECT_FALSE(missing.load(QStringLiteral("/nonexistent/9.prx")));
    EXPECT_TRUE(missing.errorText().contains("/nonexistent/9.prx"));
}

TEST(WMProfile, EncodingArgumentsFollowTheStreamsAndTheGivenSize)
{
    wmedia::Profile both;
    ASSERT_TRUE(both.loadFromText(profileText(audioStream("32000", "353", "22050", "1")
                                              + videoStream("100000", "wmv1", "320", "-240", "833333"))))
        << both.errorText().toStdString();
    EXPECT_EQ(both.encodingArguments(),
              QStringList({"-c:v", "wmv1", "-b:v", "100000", "-filter:v", "fps=12,scale=320:240,setsar=1", "-pix_fmt",
                           "yuv420p", "-g", "36", "-c:a", "wmav2", "-b:a", "32000", "-ar", "22050", "-ac", "1"}));
    both.setVideoSize(0, 120); // a size of 0 keeps the profile's
    both.setVideoSize(176, 144);
    EXPECT_EQ(both.video()->width, 176);
    EXPECT_EQ(both.encodingArguments()[5], "fps=12,scale=176:144,setsar=1");

    wmedia::Profile sound;
    ASSERT_TRUE(sound.loadFromText(profileText(audioStream("48000", "352", "44100", "2"))));
    sound.setVideoSize(320, 240);
    EXPECT_EQ(sound.encodingArguments(),
              QStringList({"-vn", "-c:a", "wmav1", "-b:a", "48000", "-ar", "44100", "-ac", "2"}));

    wmedia::Profile pictures;
    ASSERT_TRUE(pictures.loadFromText(profileText(videoStream("50000", "WMV2", "160", "120", "400000"))));
    EXPECT_EQ(pictures.contentType(), wmedia::VideoOnly);
    EXPECT_EQ(pictures.video()->frameRate(), "25");
    EXPECT_EQ(pictures.encodingArguments().last(), "-an");
}

TEST(WMProfile, ReadsUtf16Files)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("u.prx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")
        + profileText(audioStream("24000", "353", "16000", "1"));
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    file.write(encoder(text));
    file.close();
    wmedia::Profile profile;
    ASSERT_TRUE(profile.load(file.fileName())) << profile.errorText().toStdString();
    EXPECT_EQ(profile.audio()->sampleRate, 16000);
    EXPECT_EQ(profile.name(), "Test");
}

} // namespace
