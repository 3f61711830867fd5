#pragma once

// A GoogleTest suite that runs one hosting-service emulator for all its tests.
// A failed start fails every test of the suite with the reason; each test
// starts from a reset emulator (resetEmulator in its SetUp).

#include "ServiceEmulator.h"
#include "SuiteSetup.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <memory>

class ServiceEmulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] {
            emulator() = std::make_unique<ServiceEmulator>();
            ASSERT_TRUE(emulator()->start()) << emulator()->errorString().toStdString();
        });
    }
    static void TearDownTestSuite() { emulator().reset(); }

    // Back to the initial state with `initialState` replacing its keys; a fatal
    // failure when the emulator is not there or refuses the state.
    void resetEmulator(const QJsonObject& initialState = {})
    {
        ASSERT_TRUE(s_setup.succeeded());
        ASSERT_TRUE(emulator() && emulator()->isRunning());
        ASSERT_TRUE(emulator()->reset(initialState)) << emulator()->errorString().toStdString();
    }

    static std::unique_ptr<ServiceEmulator>& emulator()
    {
        static std::unique_ptr<ServiceEmulator> instance;
        return instance;
    }

    // The journal entries of one operation, oldest first.
    static QList<QJsonObject> requests(const QString& operation)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : emulator()->journal())
            if (entry[QStringLiteral("operation")].toString() == operation)
                found << entry.toObject();
        return found;
    }

    static inline SuiteSetup s_setup;
};
