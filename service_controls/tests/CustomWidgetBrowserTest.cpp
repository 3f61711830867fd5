// The custom field page dialog with real pages of the emulator in QtWebEngine.
// Needs an X server (label x11).

#include "SetupServiceFixture.h"
#include "WebEngineForTests.h"

#include "CustomWidget.h"
#include "CustomWidgetBrowser.h"
#include "DataRecordManager.h"
#include "FieldWidgets.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// An asset picker that answers OK with a fixed asset.
class PickingAssetPicker : public QDialog {
    Q_OBJECT
public:
    // Static, because the registered factory makes the picker and the test never holds a pointer
    // to it.
    static inline int opened = 0;
    // Q_INVOKABLE puts these members into the meta-object, so code that holds only a QObject can
    // call them by name.
    Q_INVOKABLE void Init(QObject*, const QString&, const QStringList& folders) { folders_ = folders; }
    Q_INVOKABLE int returnValue() const { return 1; }
    Q_INVOKABLE QString guid() const { return QStringLiteral("AST-PICKED"); }
    Q_INVOKABLE QString value() const { return QStringLiteral("http://assets/picked.png"); }
    // Answers without an event loop, so no picker window appears and nothing waits for a user. The
    // folder list from Init decides the result: exactly the one entry HVOrbette gives 1, anything
    // else 0, while returnValue() is 1 either way.
    int exec() override
    {
        ++opened;
        return folders_ == QStringList{"HVOrbette"} ? 1 : 0;
    }

private:
    QStringList folders_;
};

}  // namespace

// Keeps the size a page dialog has when it is first shown.
class SizeAtShow : public QObject {
public:
    // A default QSize is -1 x -1, for which isEmpty() holds, so the initial value also means that
    // no dialog has been seen yet.
    QSize size;

    // Installed on the application, it sees the events of other objects too, so the cast picks out
    // the page dialog. The first non-empty size is kept and later shows do not replace it.
    // Returning false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && size.isEmpty())
            if (auto* dialog = qobject_cast<CustomWidgetBrowser*>(watched))
                size = dialog->size();
        return false;
    }
};

// Drives dialogs that are shown but not run modally, so that the test body itself can go on
// playing the page's user. The helpers wait by polling a condition with a time limit.
class CustomWidgetBrowserTest : public SetupServiceTest {
protected:
    QString page(const char* name) const
    {
        return emulator()->baseUrl() + QStringLiteral("/vela/tools_v2/Components/") +
               QString::fromLatin1(name);
    }
    // The value of a script expression in the page.
    static QVariant evaluate(CustomWidgetBrowser& dialog, const QString& script)
    {
        QVariant result;
        bool done = false;
        // runJavaScript returns at once and hands its result to the callback later, from the event
        // loop. The wait turns this into an ordinary return value. A script result of undefined
        // arrives as an invalid QVariant, whose toString() is empty.
        dialog.view()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        waitFor([&] { return done; });
        return result;
    }
    // Opens the dialog on `name` without a modal loop and waits until the page has loaded.
    bool open(CustomWidgetBrowser& dialog, const char* name, const QString& value,
              const QString& dependencies = QString())
    {
        // The spy exists before the dialog is given its address, so a load that finishes early is
        // counted as well.
        QSignalSpy loads(dialog.view()->page(), &QWebEnginePage::loadFinished);
        // A refused address ends here without a recorded failure of its own; the caller's
        // ASSERT_TRUE reports it.
        if (!dialog.ShowModalDialog(service.get(), page(name), QStringLiteral("Caption"), value,
                                    dependencies))
            return false;
        dialog.resize(300, 200);
        // show() returns at once, unlike exec(), and leaves the waiting to the code below.
        dialog.show();
        // loadFinished is also emitted for a load that failed, so the page is asked for its own
        // path too. The empty check comes first, so no script runs before some load has ended.
        const bool loaded = waitFor([&] {
            return !loads.isEmpty() && evaluate(dialog, QStringLiteral("location.pathname"))
                                               .toString()
                                               .endsWith(QLatin1String(name));
        }, 30000);
        // The prompts raised so far go into the failure text, as they may tell why the page did
        // not come up.
        if (!loaded)
            ADD_FAILURE() << "not loaded: " << prompter->messages().join("|").toStdString();
        return loaded;
    }
    static bool waitClosed(CustomWidgetBrowser& dialog)
    {
        // The page's request to close reaches the dialog asynchronously, so a click in the page is
        // followed by a wait for the window to be hidden.
        return waitFor([&] { return !dialog.isVisible(); }, 15000);
    }
    // Lists the page requests the emulator reports, in the order of its reply. The question mark
    // is added even when the query is empty.
    QStringList pageRequests()
    {
        QStringList seen;
        const QJsonObject reply = emulator()->controlAction(QStringLiteral("setup/pages"));
        for (const QJsonValue& p : reply[QStringLiteral("pages")].toArray())
            seen << p[QStringLiteral("path")].toString() + QLatin1Char('?') +
                        p[QStringLiteral("query")].toString();
        return seen;
    }
};

TEST_F(CustomWidgetBrowserTest, PageGetsTheValueFollowsItsSizeAndReturnsAnArray)
{
    CustomWidgetBrowser dialog;
    ASSERT_TRUE(open(dialog, "caption.html", QStringLiteral("Hello")));
    EXPECT_EQ(dialog.windowTitle(), "  Caption");
    // The address passed in had no query, so the stylesheet part was added on the way. Comparing
    // the whole list also shows that the page was requested exactly once.
    EXPECT_EQ(pageRequests(),
              QStringList{"/vela/tools_v2/Components/caption.html?stylesheet=orbette.css"});
    // A finished load does not mean that the value is in the field yet, so the field is polled.
    ASSERT_TRUE(waitFor([&] {
        return evaluate(dialog, "document.getElementById('caption').value").toString() == "Hello";
    }));
    // A resize of the window makes the page report its content size (420 x 260).
    dialog.resize(500, 400);
    EXPECT_TRUE(waitFor([&] { return dialog.size() == QSize(420, 260); }))
        << dialog.width() << "x" << dialog.height();

    // Reloading hands the value over again.
    evaluate(dialog, "window.beforeReload = true; document.getElementById('caption').value = ''");
    // The field was emptied just before, so a "Hello" found after the reload cannot be a leftover.
    dialog.view()->page()->triggerAction(QWebEnginePage::Reload);
    // The mark set before the reload is gone in the new document, which makes the first element
    // true. While the field does not exist yet, the second element is null and joins as nothing,
    // giving "true,", so polling simply goes on.
    const char* state = "[window.beforeReload === undefined, document.getElementById('caption') ?"
                        " document.getElementById('caption').value : null].join(',')";
    EXPECT_TRUE(waitFor([&] { return evaluate(dialog, state).toString() == "true,Hello"; }))
        << evaluate(dialog, state).toString().toStdString();

    // The closing true gives the script a plain result, since click() itself returns undefined.
    evaluate(dialog, "document.getElementById('caption').value = 'Changed'; "
                     "document.getElementById('done').click(); true");
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(dialog.dialogResult, 1);
    EXPECT_EQ(dialog.GetValue().toString(), "Changed");
    // No dependencies were passed to open(), so this text can only come from the second element of
    // the page's array.
    EXPECT_EQ(dialog.getAssetDependencies().toString(), "deps:Changed");
}

// A plain text replaces only the value: "first" becomes "Typed", while the dependencies handed in,
// "keep", stay as they were.
TEST_F(CustomWidgetBrowserTest, PageClosingItsWindowReturnsAText)
{
    CustomWidgetBrowser dialog;
    ASSERT_TRUE(open(dialog, "text.html", QStringLiteral("first"), QStringLiteral("keep")));
    evaluate(dialog, "document.getElementById('value').value = 'Typed'; "
                     "document.getElementById('done').click(); true");
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(dialog.dialogResult, 1);
    EXPECT_EQ(dialog.GetValue().toString(), "Typed");
    EXPECT_EQ(dialog.getAssetDependencies().toString(), "keep");
}

// Both ways of cancelling must give result 2 and leave the value handed in untouched. The first
// page returns a number, which is neither a text nor an array.
TEST_F(CustomWidgetBrowserTest, UnusableReturnValuesAndTheCloseBoxCancel)
{
    {
        CustomWidgetBrowser dialog;
        ASSERT_TRUE(open(dialog, "number.html", QStringLiteral("old")));
        evaluate(dialog, "document.getElementById('done').click(); true");
        ASSERT_TRUE(waitClosed(dialog));
        EXPECT_EQ(dialog.dialogResult, 2);
        EXPECT_EQ(dialog.GetValue().toString(), "old");
    }
    {
        CustomWidgetBrowser dialog;
        dialog.dialogResult = 1;  // an earlier opening's outcome does not carry over
        ASSERT_TRUE(open(dialog, "caption.html", QStringLiteral("old")));
        // The result is checked right after close() with no wait between, so it has to be set by
        // the time close() returns.
        dialog.close();
        EXPECT_EQ(dialog.dialogResult, 2);
        EXPECT_EQ(dialog.GetValue().toString(), "old");
    }
}

TEST_F(CustomWidgetBrowserTest, LeavingTheServiceOriginIsAConnectionError)
{
    CustomWidgetBrowser dialog;
    ASSERT_TRUE(open(dialog, "escape.html", QStringLiteral("old")));
    evaluate(dialog, "document.getElementById('leave').click(); true");
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(dialog.dialogResult, 2);
    // ASSERT stops the test here if there is no prompt, because at(0) below needs one.
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts.at(0).text, "Unable to connect to the requested resource");
    EXPECT_EQ(prompter->prompts.at(0).title, "Connection error");

    // A page address outside the service is never loaded.
    CustomWidgetBrowser other;
    // The refusal is immediate: false is returned, the result is 2 and a second prompt is added to
    // the one from the escape page.
    EXPECT_FALSE(other.ShowModalDialog(service.get(), QStringLiteral("http://example.invalid/x"),
                                       QStringLiteral("x"), QStringLiteral("v")));
    EXPECT_EQ(other.dialogResult, 2);
    EXPECT_EQ(prompter->prompts.size(), 2);
}

TEST_F(CustomWidgetBrowserTest, AnAssetRequestOpensThePickerAndCallsThePageBack)
{
    // The factory is registered under the name by which the picker gets created, so the fake takes
    // the place of a real one until it is unregistered at the end.
    automation::registerClass(QStringLiteral("ZelvoWebServiceControls.AssetPicker"),
                              [] { return new PickingAssetPicker; });
    CustomWidgetBrowser dialog;
    ASSERT_TRUE(open(dialog, "asset.html", QString()));
    PickingAssetPicker::opened = 0;
    evaluate(dialog, "document.getElementById('pick').click(); true");
    // The page shows the picked value followed by the guid, so this one text proves that both came
    // back to it.
    EXPECT_TRUE(waitFor([&] {
        return evaluate(dialog, "document.getElementById('picked').textContent").toString() ==
               "http://assets/picked.png AST-PICKED";
    }));
    EXPECT_EQ(PickingAssetPicker::opened, 1);
    evaluate(dialog, "document.getElementById('done').click(); true");
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(dialog.dialogResult, 1);
    EXPECT_EQ(dialog.GetValue().toString(), "http://assets/picked.png");
    EXPECT_EQ(dialog.getAssetDependencies().toString(), "AST-PICKED");
    automation::unregisterClass(QStringLiteral("ZelvoWebServiceControls.AssetPicker"));
}

// Here the dialog runs modally from the form's own button, so the test body stands still inside
// click() and a timer plays the user.
TEST_F(CustomWidgetBrowserTest, TheFieldsButtonEditsItsValueThroughThePage)
{
    DataRecordManager form;
    form.resize(424, 300);
    form.Init(service.get());
    form.LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    auto* caption = qobject_cast<CustomWidget*>(form.widgetFor(QStringLiteral("Caption")));
    ASSERT_TRUE(caption);
    bool acted = false;
    QString stuck;
    // The size the dialog opens at, seen as it is shown: its page reports a size of its
    // own once loaded, which on a busy machine may come before the driver looks.
    SizeAtShow opened;
    qApp->installEventFilter(&opened);
    QElapsedTimer waited;
    waited.start();
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Asked anew on each tick, because the dialog does not exist until the click below has
        // opened it.
        CustomWidgetBrowser* dialog = caption->openDialog();
        // A page that never gets there fails the test with what was seen, not by hanging
        // in the modal dialog until the runner's time-out.
        if (!acted && stuck.isEmpty() && waited.elapsed() > 120000) {
            stuck = !dialog ? QStringLiteral("no dialog opened")
                            : QStringLiteral("dialog %1, %2x%3, page %4")
                                  .arg(dialog->isVisible() ? "shown" : "hidden")
                                  .arg(dialog->width())
                                  .arg(dialog->height())
                                  .arg(dialog->pageUrl().toString());
            // The call goes through the base class, where reject() is a public slot; being
            // virtual, it still runs the dialog's own override if there is one.
            if (dialog)
                static_cast<QDialog*>(dialog)->reject();
            return;
        }
        if (acted || !dialog || !dialog->isVisible())
            return;
        // The script acts only once the field holds "Hello", the sign that the value has been
        // handed over; until then it yields false and the next tick tries again. Several scripts
        // may be under way at once, so `acted` is only ever switched on: a later false, from a
        // field already changed, must not undo it.
        dialog->view()->page()->runJavaScript(
            "if (document.getElementById('caption') && "
            "document.getElementById('caption').value === 'Hello') {"
            " document.getElementById('caption').value = 'From the page';"
            " document.getElementById('done').click(); true } else false",
            [&](const QVariant& clicked) { acted = acted || clicked.toBool(); });
    });
    driver.start();
    // Does not return before the dialog has closed; the timer keeps firing in the dialog's event
    // loop meanwhile.
    caption->widgetButton()->click();
    driver.stop();
    qApp->removeEventFilter(&opened);
    ASSERT_TRUE(acted) << qPrintable(stuck);
    EXPECT_EQ(opened.size, QSize(800, 600)) << "0 x 0 in the record: an 800 x 600 dialog";
    // The assertions below read the record, not the widget, so the new value has to be copied over
    // first.
    form.UpdateDataRecord();
    EXPECT_EQ(form.GetDataRecord()->GetEntryValue("Caption"), "From the page");
    EXPECT_EQ(form.GetDataRecord()->GetEntry("Caption")->value()->assetDependencies(),
              "deps:From the page");
}

TEST(CustomWidgetBrowserReturn, PageValuesBecomeValueAndDependencies)
{
    // A default QVariant is invalid, which is how undefined from a script arrives.
    const QVariant undefinedItem;
    // A text, or an array whose first element is a text, is accepted. The dependencies change only
    // if a second element is there and defined. Each refused form leaves both v0 and d0 standing.
    const struct {
        const char* name;
        QVariant value;
        bool ok;
        const char* wantValue;
        const char* wantDependencies;
    } cases[] = {
        {"text", QVariant(QStringLiteral("Hello")), true, "Hello", "d0"},
        {"array", QVariant(QVariantList{QStringLiteral("Hello"), QStringLiteral("a1,a2")}), true,
         "Hello", "a1,a2"},
        {"array with undefined", QVariant(QVariantList{QStringLiteral("Hello"), undefinedItem}),
         true, "Hello", "d0"},
        {"one element", QVariant(QVariantList{QStringLiteral("Hello")}), false, "v0", "d0"},
        {"number", QVariant(5.0), false, "v0", "d0"},
        {"nothing", QVariant(), false, "v0", "d0"},
        {"object element", QVariant(QVariantList{QVariantMap{{"a", 1}}, QStringLiteral("x")}),
         false, "v0", "d0"},
    };
    // Prompts raised while this test runs go to the scripted prompter; the one before is kept and
    // put back at the end.
    auto previous = Prompter::install(std::make_unique<ScriptedPrompter>());
    for (const auto& c : cases) {
        CustomWidgetBrowser dialog;
        // Without a service no page can load; the call is made for its side effect of storing v0
        // and d0 as the starting values.
        dialog.ShowModalDialog(nullptr, QString(), QString(), QStringLiteral("v0"),
                               QStringLiteral("d0"));
        EXPECT_EQ(dialog.takeReturnValue(c.value), c.ok) << c.name;
        EXPECT_EQ(dialog.GetValue().toString(), c.wantValue) << c.name;
        EXPECT_EQ(dialog.getAssetDependencies().toString(), c.wantDependencies) << c.name;
    }
    // Nested script arrays stay nested.
    const QVariant nested = CustomWidgetBrowser::parseReturn(
        QVariantList{QStringLiteral("a"), QVariantList{QStringLiteral("b")}});
    EXPECT_EQ(nested.toList().at(1).toList().at(0).toString(), "b");
    // An empty array counts as no return value at all.
    EXPECT_FALSE(CustomWidgetBrowser::parseReturn(QVariantList{}).isValid());
    Prompter::install(std::move(previous));
}

#include "CustomWidgetBrowserTest.moc"
