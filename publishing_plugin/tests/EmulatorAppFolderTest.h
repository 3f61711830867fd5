#pragma once

// An application folder (AppFolderTest) and the hosting-service emulator,
// started once per test suite. A failed start fails every test of the suite.

#include "PluginTestSupport.h"
#include "ServiceEmulator.h"

#include <QJsonArray>

#include <memory>

class EmulatorAppFolderTest : public AppFolderTest {
protected:
    static void SetUpTestSuite()
    {
        setupError().clear();
        emulator() = std::make_unique<ServiceEmulator>();
        // Python may start slowly on a busy machine.
        if (!emulator()->start(60000))
            setupError() = QStringLiteral("the service emulator did not start: ")
                           + emulator()->errorString();
    }
    static void TearDownTestSuite() { emulator().reset(); }

    // Starts each test from `state` (keys replacing the emulator's defaults).
    void SetUpWithState(const QJsonObject& state)
    {
        AppFolderTest::SetUp();
        ASSERT_TRUE(setupError().isEmpty()) << qPrintable(setupError());
        ASSERT_TRUE(emulator()->reset(state)) << qPrintable(emulator()->errorString());
    }

    static std::unique_ptr<ServiceEmulator>& emulator()
    {
        static std::unique_ptr<ServiceEmulator> instance;
        return instance;
    }
    static QString& setupError()
    {
        static QString error;
        return error;
    }

    // The operations the emulator received since its last reset or clear.
    QStringList operations()
    {
        QStringList names;
        for (const QJsonValue& entry : emulator()->journal())
            names << entry[QStringLiteral("operation")].toString();
        return names;
    }
    // Requests the emulator found malformed (a refused login or a fault the
    // service answered with are answers, not such requests).
    QStringList refused()
    {
        QStringList reasons;
        for (const QJsonValue& entry : emulator()->journal())
            if (!entry[QStringLiteral("accepted")].toBool()
                && entry[QStringLiteral("injected")].isNull()
                && !entry[QStringLiteral("faulted")].toBool()
                && !entry[QStringLiteral("reason")].toString().startsWith(
                    QLatin1String("service exception:")))
                reasons << entry[QStringLiteral("operation")].toString() + QStringLiteral(": ")
                               + entry[QStringLiteral("reason")].toString();
        return reasons;
    }
};
