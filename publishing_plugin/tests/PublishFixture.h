#pragma once

// A publish on the emulator: a temporary application folder (settings file,
// the build's apps/ and profiles/), a media folder with a short clip made by
// ffmpeg standing in for the render script, the plug-in on a fake host, a
// logged-in service object on account 1001 and a local publish record of
// the emulator's project PRJ-1001-0001. Boxes are answered by the prompter.

#include "FakeHost.h"
#include "PluginTestSupport.h"
#include "ServiceEmulatorSuite.h"

#include "CMD5.h"
#include "ChildLimits.h"
#include "DataRecord.h"
#include "HVBuild.h"
#include "HVService.h"
#include "PublishDocuments.h"
#include "ScriptedPrompter.h"
#include "Settings.h"
#include "SharedMedia.h"
#include "TemplateInfo.h"
#include "hvProject.h"
#include "plugin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

namespace publishfixture {

struct Entry {
    const char* label;
    const char* value;
    const char* guids = "";
    bool hidden = false;
};

// The entries of a record as the set-up leaves them for a video project.
inline QList<Entry> videoEntries()
{
    return {{"Title", "Quarterly Review"},
            {"ORBETTE Video", "", "MANAGE-VIDEO-FILE"},
            {"HF video", ""},
            {"Has H264 28", "True"},
            {"Has H264 100", "True"},
            {"Has H264 300", "True"},
            {"Has WM 100", "False"},
            {"HF duration", ""},
            {"Orbette Duration", ""},
            {"HF xml", ""},
            {"ORBETTE Timing XML", ""}};
}

inline QString sequences()
{
    return QStringLiteral(
        "<SEQUENCES><SEQUENCE name=\"Intro &amp; aims\" assetid=\"0\" type=\"0\">"
        "<ACTION type=\"slidenumber\"><PARAM><![CDATA[1]]></PARAM></ACTION>"
        "<ACTION type=\"slideduration\"><PARAM><![CDATA[1.25]]></PARAM></ACTION></SEQUENCE>"
        "<SEQUENCE name=\"Demo\" assetid=\"0\" type=\"1\">"
        "<ACTION type=\"slidenumber\"><PARAM><![CDATA[2]]></PARAM></ACTION>"
        "<ACTION type=\"slideduration\"><PARAM><![CDATA[0.75]]></PARAM></ACTION></SEQUENCE>"
        "</SEQUENCES>");
}

// One quota of the account as the emulator's state holds it.
inline QJsonObject quota(const QString& type, double used, double limit, const QString& units,
                         bool defaultLimit = false,
                         const QString& failAction = QStringLiteral("https://order.example.com/upgrade"))
{
    return QJsonObject{{"guid", QStringLiteral("Q-") + type},
                       {"name", type},
                       {"type", type},
                       {"failAction", failAction},
                       {"limit", limit},
                       {"used", used},
                       {"units", units},
                       {"defaultLimit", defaultLimit}};
}

// A quota without a limit: the service sends its limit nil.
inline QJsonObject unlimitedQuota(const QString& type, double used, const QString& units,
                                  bool defaultLimit = false)
{
    QJsonObject q = quota(type, used, 0, units, defaultLimit);
    q.insert(QStringLiteral("limit"), QJsonValue::Null);
    return q;
}

}  // namespace publishfixture

class PublishTest : public ServiceEmulatorSuite {
protected:
    static constexpr const char* kAccountGuid = "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}";

    void SetUp() override
    {
        resetEmulator(serviceState());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("media")));
        for (const char* folder : {"apps", "profiles"})
            ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/") + folder,
                                    dir.filePath(QString::fromLatin1(folder))));
        writeSettings(QString());
        auto owned = std::make_unique<ScriptedPrompter>();
        prompter = owned.get();
        previousPrompter_ = Prompter::install(std::move(owned));
        previousOpener_ = PublishDocuments::SetWebAddressOpener([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });

        host.appPath = dir.path();
        host.mediaPath = mediaPath();
        host.syncType = 0;
        host.sequenceXml = publishfixture::sequences();
        host.videoScript = clipPath();
        host.videoDuration = 2.0;
        owner = std::make_unique<plugin>();
        owner->Initialize(&host, 0);
        host.calls.clear();

        ASSERT_TRUE(placeClip(clipPath()));
        writeRecord(publishfixture::videoEntries());
    }

    void TearDown() override
    {
        build.reset();
        service.reset();
        owner.reset();
        PublishDocuments::SetWebAddressOpener(previousOpener_);
        if (previousPrompter_)
            Prompter::install(std::move(previousPrompter_));
    }

    // Braced guids as the plug-in sends them; deployments finish after one poll.
    static QJsonObject serviceState()
    {
        QJsonObject account{{"id", 1001},
                            {"guid", QString::fromLatin1(kAccountGuid)},
                            {"name", "Sales"},
                            {"key", "K1"},
                            {"serviceOrderReference", "SO-1001-0001"},
                            {"quotas", QJsonArray()}};
        QJsonObject second{{"id", 1002},
                           {"guid", "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02}"},
                           {"name", "Training"},
                           {"key", "K2"}};
        return QJsonObject{{"accounts", QJsonArray{account, second}},
                           {"deployment", QJsonObject{{"polls", 1}, {"fails", QJsonArray()}}}};
    }

    // Replaces fields of account 1001 in the emulator's state.
    void setAccount(const QJsonObject& changes)
    {
        QJsonObject state = serviceState();
        QJsonArray accounts = state[QStringLiteral("accounts")].toArray();
        QJsonObject first = accounts[0].toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            first[it.key()] = it.value();
        accounts[0] = first;
        ASSERT_TRUE(emulator()->setState(QJsonObject{{"accounts", accounts}}));
    }

    // Puts a script in place of the application folder's ffmpeg: `branches` of a shell
    // "case" on " <its arguments> " run first (a branch for the Windows Media runs starts
    // with *" asf "*)), then it hands over to the build's ffmpeg. The other tools stay.
    void wrapFfmpeg(const QString& branches)
    {
        const QString apps = dir.filePath(QStringLiteral("apps"));
        if (QFileInfo(apps).isSymLink()) {
            ASSERT_TRUE(QFile::remove(apps));
            ASSERT_TRUE(QDir().mkpath(apps));
            for (const QFileInfo& tool :
                 QDir(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps")).entryInfoList(QDir::Files)) {
                if (tool.fileName() != QLatin1String("ffmpeg")) {
                    ASSERT_TRUE(QFile::link(tool.absoluteFilePath(), apps + QLatin1Char('/') + tool.fileName()));
                }
            }
        }
        QFile wrapper(apps + QStringLiteral("/ffmpeg"));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate));
        wrapper.write(QStringLiteral("#!/bin/sh\ncase \" $* \" in\n%1\nesac\nexec '%2' \"$@\"\n")
                          .arg(branches, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"))
                          .toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Clicks the window's Cancel as soon as `file` exists (one a wrapped ffmpeg makes as it
    // starts, say); `poll` keeps looking until then.
    void cancelOnceThere(QTimer& poll, const QString& file)
    {
        QObject::connect(&poll, &QTimer::timeout, build.get(), [this, &poll, file] {
            if (QFileInfo::exists(file)) {
                poll.stop();
                build->cmdCancel_Click();
            }
        });
        poll.start(10);
    }

    QString mediaPath() const { return dir.filePath(QStringLiteral("media")); }
    QString recordPath() const { return mediaPath() + QStringLiteral("/hv.xml"); }
    QString clipPath() const { return mediaPath() + QStringLiteral("/render.mp4"); }

    // orbette.xml with the emulator's account and `extra` under SETTINGS.
    void writeSettings(const QString& extra)
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<SETTINGS><LOCAL><LOGGING>off</LOGGING></LOCAL><HALVORA>"
                                  "<ACCOUNT selected='true' key='%1'><NAME>Sales</NAME>"
                                  "<URL>%2</URL><USERNAME>presenter@example.com</USERNAME>"
                                  "<PASSWORD>%3</PASSWORD></ACCOUNT></HALVORA>%4</SETTINGS>")
                       .arg(QString::fromLatin1(kAccountGuid).mid(1, 36), emulator()->baseUrl(),
                            CMD5().MD5(QStringLiteral("secret")), extra)
                       .toUtf8());
        file.close();
        if (owner)
            owner->settings()->ReadSettings(dir.path());
    }

    // ffmpeg's inputs and options for a two-second clip with pictures and sound.
    static QStringList clipArguments()
    {
        return {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15:duration=2", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"};
    }

    // A new clip at `path`.
    static bool makeClip(const QString& path)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
                     QStringList{"-hide_banner", "-loglevel", "error", "-y"} + clipArguments() + QStringList{path});
        return ffmpeg.waitForFinished(testsupport::kChildHangGuardMs) && ffmpeg.exitCode() == 0;
    }

    // A copy of the clip, made once for all the run's test processes.
    static bool placeClip(const QString& path)
    {
        static const SharedMedia clips(QStringLiteral("orbette-publish-test-clip-%1"),
                                       {{QStringLiteral("render.mp4"), clipArguments()}});
        return clips.copy(QStringLiteral("render.mp4"), path).isEmpty();
    }

    // "hv.xml" of the emulator's project PRJ-1001-0001 with its presentation and
    // lobby templates, the theme THM-CORPORATE and a data record of `entries`.
    void writeRecord(const QList<publishfixture::Entry>& entries,
                     const QString& link = QStringLiteral("http://old.example.com/talk"),
                     bool withLobby = true)
    {
        hvProject record;
        record.setGuid(QStringLiteral("PRJ-1001-0001"));
        record.setDeploymentEnvironmentID(1);
        record.setLinkUrl(link);
        auto templates = std::make_shared<hvProject::TemplateList>();
        auto add = [&](const char* guid, const char* flags) {
            auto t = std::make_shared<TemplateInfo>();
            t->setGuid(QString::fromLatin1(guid));
            t->setFlags(QString::fromLatin1(flags));
            t->setName(QString::fromLatin1(guid));
            templates->append(t);
        };
        add("TPL-P1-PRES", "P");
        if (withLobby)
            add("TPL-P1-LOBBY", "B");
        record.setTemplateList(templates);
        record.theme()->setGuid(QStringLiteral("THM-CORPORATE"));
        QString xml = QStringLiteral("<DATARECORD guid=\"\" name=\"Project\"><ENTRIES>");
        for (const publishfixture::Entry& e : entries)
            xml += QStringLiteral("<ENTRY guid=\"%1\" label=\"%2\" hidden=\"%3\"><VALUE>%4</VALUE>"
                                  "</ENTRY>")
                       .arg(QString::fromLatin1(e.guids), QString::fromLatin1(e.label),
                            e.hidden ? QStringLiteral("True") : QStringLiteral("False"),
                            QString::fromLatin1(e.value));
        xml += QStringLiteral("</ENTRIES><TEMPLATES><TEMPLATE>TPL-P1-PRES</TEMPLATE>");
        if (withLobby)
            xml += QStringLiteral("<TEMPLATE>TPL-P1-LOBBY</TEMPLATE>");
        xml += QStringLiteral("</TEMPLATES></DATARECORD>");
        record.dr()->readXML(xml);
        ASSERT_TRUE(record.Save(recordPath()));
    }

    hvProject savedRecord() const
    {
        hvProject record;
        record.Load(recordPath());
        return record;
    }

    // The e-mails the emulator has been asked to send, oldest first.
    static QJsonArray sentEmails()
    {
        const QJsonObject body{};
        return emulator()->controlAction(QStringLiteral("state"), &body)[QStringLiteral("state")]
                                                                        [QStringLiteral("emails")]
                                                                            .toArray();
    }

    // A service object logged in to account 1001.
    void connect()
    {
        service = presenterService(emulator()->baseUrl());
        ASSERT_TRUE(service) << "the emulator's presenter could not log in";
        ASSERT_TRUE(emulator()->clearJournal());
    }

    // A publish window over the fixture, with short waits.
    void newBuild()
    {
        build = std::make_unique<HVBuild>();
        build->Init(owner.get(), service.get(), owner->settings(), host.videoScript,
                    mediaPath() + QStringLiteral("/out.avi"), host.videoDuration,
                    host.sequenceXml, mediaPath());
        shorten(*build);
    }
    static void shorten(HVBuild& window)
    {
        window.setFolderPollIntervalMs(10);
        window.setDeploymentPollStepMs(1);
        window.setStartDelayMs(60000);
    }

    // The window's checks and run, as the start timer would do them.
    HVBuild::Outcome publish()
    {
        if (!service)
            connect();
        if (!build)
            newBuild();
        if (build->Form_Load())
            build->DoBuild();
        return build->outcome();
    }

    // The operations the emulator received since the journal was cleared.
    QStringList operations()
    {
        QStringList names;
        for (const QJsonValue& e : emulator()->journal())
            names << e[QStringLiteral("operation")].toString();
        return names;
    }

    // A stored data record of the project on the service: label -> value.
    QMap<QString, QString> serviceRecord()
    {
        QMap<QString, QString> values;
        const QJsonObject body{};
        const QJsonObject state = emulator()->controlAction(QStringLiteral("state"), &body);
        for (const QJsonValue& record : state[QStringLiteral("state")][QStringLiteral("dataRecords")].toArray()) {
            if (record[QStringLiteral("project")].toString() != QLatin1String("PRJ-1001-0001"))
                continue;
            for (const QJsonValue& entry : record[QStringLiteral("entries")].toArray())
                values.insert(entry[QStringLiteral("label")].toString(),
                              entry[QStringLiteral("value")][QStringLiteral("value")].toString());
        }
        return values;
    }

    QTemporaryDir dir;
    ScopedMemoryKeyring keyring;
    FakeHost host;
    std::unique_ptr<plugin> owner;
    std::unique_ptr<HVService> service;
    std::unique_ptr<HVBuild> build;
    ScriptedPrompter* prompter = nullptr;
    QStringList opened;

private:
    std::unique_ptr<Prompter> previousPrompter_;
    PublishDocuments::WebAddressOpener previousOpener_;
};
