#pragma once

// The set-up dialog on the emulator: a logged-in service object with the set-up
// themes (SetupServiceFixture.h), the plug-in on a fake host in a temporary
// application folder, and a media folder for "hv.xml".

#include "SetupServiceFixture.h"

#include "FakeHost.h"
#include "HVProjectInfo.h"
#include "Settings.h"
#include "plugin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

class SetupDialogTest : public SetupServiceTest {
protected:
    void SetUp() override
    {
        SetupServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("media")));
        writeSettings(QStringLiteral("<MRU><DEPLOYMENTENVIRONMENTID/></MRU>"));
    }
    void TearDown() override
    {
        dialog.reset();
        owner.reset();
        SetupServiceTest::TearDown();
    }

    // orbette.xml with the encoder defaults WM 100, H264 100 and the audio podcast on,
    // and `extra` under SETTINGS; then the plug-in and a new dialog.
    void writeSettings(const QString& extra)
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<SETTINGS><ENCODER><WM_100>1</WM_100><H264_100>1</H264_100>"
                                  "<PODCAST_AUDIO>1</PODCAST_AUDIO></ENCODER>%1</SETTINGS>")
                       .arg(extra)
                       .toUtf8());
        file.close();
        dialog.reset();
        owner.reset();
        host.appPath = dir.path();
        owner = std::make_unique<plugin>();
        owner->Initialize(&host, 0);
        dialog = std::make_unique<HVProjectInfo>();
        dialog->setPollIntervalMs(20);
        dialog->Init(owner.get(), service.get(), owner->settings(), mediaPath());
    }
    // A new dialog over the same plug-in (as a second opening).
    void reopen()
    {
        dialog = std::make_unique<HVProjectInfo>();
        dialog->setPollIntervalMs(20);
        dialog->Init(owner.get(), service.get(), owner->settings(), mediaPath());
    }

    QString mediaPath() const { return dir.filePath(QStringLiteral("media")); }
    QString recordPath() const { return mediaPath() + QStringLiteral("/hv.xml"); }
    bool loadRecord(pugi::xml_document& doc) const
    {
        return bool(doc.load_file(recordPath().toUtf8().constData()));
    }
    // The value of a data-record entry in the saved "hv.xml"; "<none>" when absent.
    QString savedEntry(const char* label) const
    {
        pugi::xml_document doc;
        if (!loadRecord(doc))
            return QStringLiteral("<no file>");
        DataRecord record;
        record.readXML(doc.child("HVPROJECT").child("DATARECORD"));
        DataRecordEntry* entry = record.GetEntry(QString::fromLatin1(label));
        return entry ? entry->value()->value() : QStringLiteral("<none>");
    }
    // The Halvora operations of the journal, polls folded into one "poll".
    QStringList steps()
    {
        QStringList names;
        for (const QString& op : operations()) {
            const QString name = op == QLatin1String("getProcessMessage") ||
                                         op == QLatin1String("isProcessComplete")
                                     ? QStringLiteral("poll")
                                     : op;
            if (names.isEmpty() || names.last() != name || name != QLatin1String("poll"))
                names << name;
        }
        return names;
    }

    QTemporaryDir dir;
    FakeHost host;
    std::unique_ptr<plugin> owner;
    std::unique_ptr<HVProjectInfo> dialog;
};
