#pragma once

// A service object talking to the hosting-service emulator, which is started
// once per test suite and reset before every test, with a scripted prompter
// that answers and records every box.

#include "CMD5.h"
#include "HVService.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulator.h"
#include "SuiteSetup.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

inline const QString kUser = QStringLiteral("presenter@example.com");
inline const QString kPassword = QStringLiteral("secret");

class EmulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] {
            emulator() = std::make_unique<ServiceEmulator>();
            ASSERT_TRUE(emulator()->start())
                << "emulator did not start: " << emulator()->errorString().toStdString();
        });
    }
    static void TearDownTestSuite() { emulator().reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_setup.succeeded());
        ASSERT_TRUE(emulator() && emulator()->isRunning());
        ASSERT_TRUE(emulator()->reset()) << emulator()->errorString().toStdString();
        service.SetServiceBaseUrl(emulator()->baseUrl());
    }

    static std::unique_ptr<ServiceEmulator>& emulator()
    {
        static std::unique_ptr<ServiceEmulator> instance;
        return instance;
    }

    static QString digest(const QString& text) { return CMD5().MD5(text); }

    // Logs the default user in and selects the first account.
    void openSession()
    {
        ASSERT_FALSE(service.login(kUser, digest(kPassword)).toString().isEmpty())
            << service.lastErrMsg().toStdString();
        ASSERT_TRUE(service.selectAccount(QStringLiteral("1001")))
            << service.lastErrMsg().toStdString();
    }

    // The journal entries of one operation, oldest first.
    QList<QJsonObject> requests(const QString& operation)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : emulator()->journal())
            if (entry[QStringLiteral("operation")].toString() == operation)
                found << entry.toObject();
        return found;
    }

    // Every request the emulator refused, with its reason.
    QStringList refusedRequests()
    {
        QStringList refused;
        for (const QJsonValue& entry : emulator()->journal())
            if (!entry[QStringLiteral("accepted")].toBool()
                && entry[QStringLiteral("injected")].isNull())
                refused << entry[QStringLiteral("operation")].toString() + QStringLiteral(": ")
                               + entry[QStringLiteral("reason")].toString();
        return refused;
    }

    static inline SuiteSetup s_setup;
    ScopedScriptedPrompter prompter;
    HVService service;
};
