#pragma once

// A test against the emulator with the default user's session open on account 1001,
// an empty journal, no boxes yet, alerts off and the error fields cleared.

#include "EmulatorFixture.h"

class OpenSessionTest : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        openSession();
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
        service.ShowAlerts(false);
        service.setLastErrID(0);
        service.setLastErrMsg(QString());
    }
};
