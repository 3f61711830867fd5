/*
 * Checks that clsForward passes a call of My_Default_Method on to the object and method name last
 * given to Set_Destination. A Target counts the Resized calls that reach it, so the tests read the
 * effect from that count. Calls are made directly, where a failure arrives as a thrown
 * automation::Error, and through automation::invoke, where it comes back in the CallResult.
 */
#include "clsForward.h"

#include "Automation.h"

#include <gtest/gtest.h>

namespace {

class Target : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE int Resized()
    {
        ++calls;
        return calls;
    }
    Q_INVOKABLE void Refuse() { throw automation::Error("refused by the target"); }
};

TEST(clsForward, UnarmedDoesNothing)
{
    clsForward forward;
    EXPECT_NO_THROW(forward.My_Default_Method());
    EXPECT_TRUE(automation::invoke(&forward, "My_Default_Method").ok());
}

TEST(clsForward, ArmedCallsTheNamedMethodOfTheDestination)
{
    Target first, second;
    clsForward forward;
    forward.Set_Destination(&first, "Resized");
    forward.My_Default_Method();
    const automation::CallResult byName = automation::invoke(&forward, "My_Default_Method");
    EXPECT_TRUE(byName.ok()) << byName.error.toStdString();
    // Resized returned 2 to this second call, yet the forwarding call itself hands no value back.
    EXPECT_FALSE(byName.value.isValid());
    EXPECT_EQ(first.calls, 2);

    forward.Set_Destination(&second, "Resized");
    forward.My_Default_Method();
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 1);
}

TEST(clsForward, CanBeArmedByName)
{
    Target target;
    clsForward forward;
    const automation::CallResult armed = automation::invoke(
        &forward, "Set_Destination", {QVariant::fromValue<QObject*>(&target), "Resized"});
    ASSERT_TRUE(armed.ok()) << armed.error.toStdString();
    forward.My_Default_Method();
    EXPECT_EQ(target.calls, 1);
}

TEST(clsForward, ReportsAFailedCallToTheHost)
{
    Target target;
    clsForward forward;

    // Arming with an unknown name must not throw; the failure shows only at the call.
    forward.Set_Destination(&target, "NoSuchMethod");
    EXPECT_THROW(forward.My_Default_Method(), automation::Error);

    forward.Set_Destination(&target, "Refuse");
    const automation::CallResult result = automation::invoke(&forward, "My_Default_Method");
    EXPECT_EQ(result.status, automation::CallStatus::Failed);
    EXPECT_TRUE(result.error.contains("refused by the target")) << result.error.toStdString();

    // Made on the heap so that it can die while still the destination; the call must then throw,
    // not reach the deleted object.
    auto* doomed = new Target;
    forward.Set_Destination(doomed, "Resized");
    delete doomed;
    EXPECT_THROW(forward.My_Default_Method(), automation::Error);
}

}  // namespace

#include "clsForwardTest.moc"
