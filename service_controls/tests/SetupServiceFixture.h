#pragma once

// A logged-in service object on the hosting-service emulator (one per test
// group, ServiceEmulatorSuite), reset before each test with the set-up themes below, and a
// scripted prompter that records and answers every box.
//
// Themes (requirements "media:V;sync:P", program version 4.0.12):
//   THM-NOSYNC  "No Sync"     first in the list; media AV but no sync field: does not suit
//   THM-BLUE    "Blue Stage"  suits; the full data record of the set-up form
//   THM-GREEN   "Green Room"  suits; a one-field record
//   THM-AUDIO   media A only  does not suit
//   THM-FUTURE  needs 9.0.0   never listed
//   THM-EMPTY   no document   never listed

#include "CMD5.h"
#include "HVService.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulatorSuite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace setupfixture {

inline QJsonObject entry(const QString& label, const QString& type, const QJsonObject& value,
                         const QJsonObject& extra = {})
{
    QJsonObject e{{"guidList", QJsonArray()}, {"label", label}, {"type", type}, {"value", value}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

inline QJsonObject text(const QString& value)
{
    return QJsonObject{{"value", value}};
}

inline QString wizard(const QString& version, const QString& fields)
{
    QString xml = QStringLiteral("<WIZARD");
    if (!version.isEmpty())
        xml += QStringLiteral(" orbette_version=\"%1\"").arg(version);
    return xml + QStringLiteral("><CUSTOMFIELDS>") + fields + QStringLiteral("</CUSTOMFIELDS></WIZARD>");
}

// The data record of THM-BLUE: the shown fields of every kind, hidden and
// ignored entries, and encoding entries.
inline QJsonArray blueEntries()
{
    return QJsonArray{
        entry("Presentation Name", "TEXT", text("")),
        entry("ORBETTE Presentation Name", "TEXT", text("")),
        entry("Page Title", "TEXT", text("Welcome")),
        entry("Notes", "TEXTAREA", text("Line one")),
        entry("Show Clock", "CHECKBOX", text("true")),
        entry("Logo", "TEXTASSET", QJsonObject{{"value", "logo.png"}, {"assetGuid", "AST-LOGO"}},
              {{"ext", "png,jpg"}}),
        entry("Caption", "CUSTOM",
              QJsonObject{{"value", "Hello"}, {"assetDependencies", "deps:Hello"}},
              {{"src", "caption.html"}, {"buttonText", "Edit caption"}, {"width", 0},
               {"height", 0}}),
        entry("Secret", "TEXT", text("hidden value"), {{"hidden", true}}),
        entry("ORBETTE Video", "video", text("")),
        entry("Has WM 56", "CHECKBOX", text("TRUE"), {{"hidden", true}}),
        entry("Has WM 100", "CHECKBOX", text("false")),
        entry("Has H264 100", "CHECKBOX", text("false")),
        entry("PODCAST Audio", "TEXT", text("")),
        entry("Has PODCAST Audio", "CHECKBOX", text("False")),
    };
}

inline QJsonObject theme(const QString& guid, const QString& name, const QString& xml,
                         const QString& iconUrl, const QJsonArray& templates,
                         const QJsonArray& entries)
{
    return QJsonObject{
        {"guid", guid}, {"name", name}, {"scope", "global"}, {"type", "Orbette"},
        {"description", name + QStringLiteral(" theme")}, {"xml", xml}, {"width", 800},
        {"height", 600}, {"smIconUrl", ""}, {"lgIconUrl", iconUrl},
        {"created", "2007-01-02T10:00:00Z"}, {"modified", QJsonValue()},
        {"templates", templates},
        {"dataRecord", QJsonObject{{"guid", "DR-" + guid}, {"name", name},
                                   {"templateGuids", QJsonArray()}, {"assets", QJsonValue()},
                                   {"entries", entries}}}};
}

inline QJsonObject state(const QString& baseUrl)
{
    const QString sync = QStringLiteral("<FIELD name=\"sync\">NP</FIELD>");
    const QJsonArray blueTemplates{
        QJsonObject{{"templateGuid", "TPL-GLOBAL-STD"}, {"required", false}},
        QJsonObject{{"templateGuid", "TPL-GLOBAL-LOBBY"}, {"required", true}}};
    const QJsonArray lobbyOnly{QJsonObject{{"templateGuid", "TPL-GLOBAL-LOBBY"}, {"required", true}}};
    const QJsonArray themes{
        theme("THM-NOSYNC", "No Sync", wizard("", "<FIELD name=\"media\">AV</FIELD>"), "",
              lobbyOnly, QJsonArray{}),
        theme("THM-AUDIO", "Audio Only", wizard("4.0.0", "<FIELD name=\"media\">A</FIELD>" + sync),
              "", lobbyOnly, QJsonArray{}),
        theme("THM-BLUE", "Blue Stage",
              wizard("4.0.0", "<FIELD name=\"media\">AVS</FIELD>" + sync),
              baseUrl + "/pictures/theme-blue.png", blueTemplates, blueEntries()),
        theme("THM-GREEN", "Green Room", wizard("", "<FIELD name=\"media\">AV</FIELD>" + sync),
              baseUrl + "/pictures/theme-green.png", lobbyOnly,
              QJsonArray{entry("Page Title", "TEXT", text("Green"))}),
        theme("THM-FUTURE", "Future", wizard("9.0.0", ""), "", lobbyOnly, QJsonArray{}),
        theme("THM-EMPTY", "Empty", "", "", lobbyOnly, QJsonArray{}),
    };
    return QJsonObject{{"themes", themes}};
}

}  // namespace setupfixture

class SetupServiceTest : public ServiceEmulatorSuite {
protected:
    void SetUp() override
    {
        resetEmulator(setupfixture::state(emulator()->baseUrl()));
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<ScriptedPrompter>();
        prompter = owned.get();
        previousPrompter_ = Prompter::install(std::move(owned));
        service = std::make_unique<HVService>();
        service->SetServiceBaseUrl(emulator()->baseUrl());
        ASSERT_FALSE(service->login(QStringLiteral("presenter@example.com"),
                                    CMD5().MD5(QStringLiteral("secret")))
                         .toString()
                         .isEmpty());
        ASSERT_TRUE(service->selectAccount(QStringLiteral("1001")));
        ASSERT_TRUE(emulator()->clearJournal());
    }
    void TearDown() override
    {
        service.reset();
        if (previousPrompter_)
            Prompter::install(std::move(previousPrompter_));
    }

    // The operations the emulator received since the journal was cleared.
    QStringList operations()
    {
        QStringList names;
        for (const QJsonValue& e : emulator()->journal())
            names << e[QStringLiteral("operation")].toString();
        return names;
    }

    // Runs the event loop until `done` or `ms` have passed; `done`'s last answer.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return done();
    }

    std::unique_ptr<HVService> service;
    ScriptedPrompter* prompter = nullptr;

private:
    std::unique_ptr<Prompter> previousPrompter_;
};
