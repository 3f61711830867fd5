// The whole set-up on a real X server: the dialog lists themes and templates,
// builds the form from the theme's data record, edits a field through its custom
// page in QtWebEngine, and OK creates the project, applies the theme after the
// clear process and writes "hv.xml".
//
// With ORBETTE_SCREENSHOT_DIR set, the screen is saved at each step.

#include "SetupDialogFixture.h"
#include "WebEngineForTests.h"

#include "CustomWidget.h"
#include "CustomWidgetBrowser.h"
#include "DataRecordManager.h"
#include "DialogScript.h"
#include "Screenshot.h"
#include "FieldWidgets.h"
#include "ThemeFrm.h"
#include "ThemeList.h"
#include "WebImage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

namespace {

// The sizes a window takes from the moment the window system makes it, in order.
struct SizesOnScreen : QObject {
    // Installed on construction, so an instance must exist before the window is first shown, or
    // its opening size goes unseen. Qt drops the filter by itself when this object is destroyed.
    explicit SizesOnScreen(QWidget* window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because the constructor takes a QWidget and the filter is installed on
        // nothing else.
        auto* window = static_cast<QWidget*>(watched);
        // The window system's window is made at the widget's size of that moment.
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show ||
            (event->type() == QEvent::Resize && window->isVisible())) {
            // A resize event carries the new size itself; the other two events carry none, so the
            // widget is asked. Resizes while the window is still hidden never get here, since
            // nobody could see them.
            const QSize size = event->type() == QEvent::Resize ? static_cast<QResizeEvent*>(event)->size()
                                                                : window->size();
            const QString text = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            // Only repeats in a row are dropped. 800x600, 800x600, 640x480, 800x600 gives three
            // entries, so a window that shrinks and comes back is still noticed.
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        }
        // Returning true would swallow the event and keep the window from handling its own show
        // and resize.
        return false;
    }
    QStringList seen;
};

}  // namespace

class HVProjectInfoPageTest : public SetupDialogTest {};

TEST_F(HVProjectInfoPageTest, SetsUpAProjectWithAFieldEditedOnItsPage)
{
    // The steps below capture these by reference and fill them while exec() runs; they are checked
    // once it has returned.
    QStringList listed;
    QStringList templates;
    bool pageEdited = false;
    // The steps have to be queued before exec(), which blocks until the dialog closes. The set-up
    // dialog has a step of its own before and after each child dialog.
    DialogScript script;
    script
        .then<HVProjectInfo>([&](HVProjectInfo* d) {
            waitFor([&] { return d->themeWebImage()->pendingRequest().isEmpty(); });
            screenshot("1-setup-dialog");
            d->presentationName()->setText(QStringLiteral("New Talk"));
            d->selectThemeButton()->click();
        })
        .then<ThemeFrm>([&](ThemeFrm* frm) {
            QTreeWidget* list = frm->themeList1()->themeListView();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                listed << list->topLevelItem(i)->text(0);
            // The template list is read only after this click because it belongs to the chosen
            // theme. Row 0 is "Blue Stage", which is why the saved GUID is expected to be
            // THM-BLUE.
            frm->themeList1()->clickTheme(0);
            QTreeWidget* tpl = frm->themeList1()->templateListView();
            for (int i = 0; i < tpl->topLevelItemCount(); ++i)
                templates << tpl->topLevelItem(i)->text(0);
            screenshot("2-theme-picker");
            frm->okCmd()->click();
        })
        .then<HVProjectInfo>([&](HVProjectInfo* d) {
            // The cast gives null both for a missing field and for one of another widget type. A
            // failed ASSERT in a step leaves only that lambda, not the test.
            auto* title = qobject_cast<TextWidget*>(d->dataRecord1()->widgetFor("Page Title"));
            ASSERT_TRUE(title);
            title->widgetValue()->setText(QStringLiteral("Typed in the form"));
            auto* caption = qobject_cast<CustomWidget*>(d->dataRecord1()->widgetFor("Caption"));
            ASSERT_TRUE(caption);
            caption->widgetButton()->click();
        })
        .then<CustomWidgetBrowser>([&](CustomWidgetBrowser* page) {
            // The first half guards the second: until the element exists the expression is null,
            // which converts to false. Waiting for 'Hello' also makes sure the field's stored
            // value has arrived, so that it cannot overwrite the edit made next.
            const char* ready = "document.getElementById('caption') && "
                                "document.getElementById('caption').value === 'Hello'";
            bool loaded = false;
            // runJavaScript answers later through its callback, so each round asks again and runs
            // the event loop; the answer returned may be that of an earlier round.
            waitFor([&] {
                page->view()->page()->runJavaScript(QString::fromLatin1(ready),
                                                    [&](const QVariant& v) { loaded = v.toBool(); });
                QApplication::processEvents();
                return loaded;
            }, 30000);
            ASSERT_TRUE(loaded);
            page->view()->page()->runJavaScript(
                "document.getElementById('caption').value = 'Edited on the page'; true",
                [&](const QVariant&) { pageEdited = true; });
            // The callback shows that the script has run, so the new value is in place before
            // "done" is clicked.
            waitFor([&] { return pageEdited; });
            screenshot("3-custom-page");
            page->view()->page()->runJavaScript("document.getElementById('done').click()");
        })
        .then<HVProjectInfo>([&](HVProjectInfo* d) {
            screenshot("4-before-ok");
            // Emptied right before OK, so that calls made while the dialog was being filled in
            // stay out of the steps compared below.
            ASSERT_TRUE(emulator()->clearJournal());
            d->okButton()->click();
        });
    dialog->exec();
    ASSERT_TRUE(script.finished()) << script.remaining() << " steps left";

    EXPECT_EQ(listed, (QStringList{"Blue Stage", "Green Room"}));
    EXPECT_EQ(templates, (QStringList{"Standard Presentation", "Standard Lobby"}));
    EXPECT_TRUE(pageEdited);
    EXPECT_EQ(dialog->result, 1);
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join("|").toStdString();
    // The comparison is exact in order and number: the clear process must have given its result
    // before applyTheme, and a second "poll" would fail too.
    EXPECT_EQ(steps(), (QStringList{"createProject", "setProjectType",
                                    "setProjectDeploymentDefinition", "clearProject_Async", "poll",
                                    "clearProject_Result", "applyTheme",
                                    "getProjectTemplateList_Array"}));
    EXPECT_EQ(savedEntry("Caption"), "Edited on the page");
    EXPECT_EQ(savedEntry("Page Title"), "Typed in the form");
    EXPECT_EQ(savedEntry("ORBETTE Presentation Name"), "New Talk");
    pugi::xml_document doc;
    ASSERT_TRUE(loadRecord(doc));
    DataRecord record;
    record.readXML(doc.child("HVPROJECT").child("DATARECORD"));
    // The dependencies must follow the edited value: had they been kept from the initial 'Hello',
    // this would not match.
    EXPECT_EQ(record.GetEntry("Caption")->value()->assetDependencies(), "deps:Edited on the page");
    // pugixml returns an empty string for a missing node, so a file without THEME fails here
    // instead of crashing.
    EXPECT_STREQ(doc.child("HVPROJECT").child("THEME").child_value("GUID"), "THM-BLUE");
}

// On the screen, when no theme suits the project: the dialog's theme frame says so in
// full (the whole text shows inside the dialog), and the picker's empty list says why.
TEST_F(HVProjectInfoPageTest, WithoutASuitableThemeTheDialogAndThePickerSayWhy)
{
    QJsonArray unsuitable;
    for (const QJsonValue& theme : setupfixture::state(emulator()->baseUrl())[QStringLiteral("themes")].toArray())
        if (theme[QStringLiteral("guid")] == QLatin1String("THM-AUDIO"))
            unsuitable.append(theme);
    // One unsuitable theme is left rather than none, so the notes have to come from matching
    // themes against the project.
    ASSERT_TRUE(emulator()->setState({{"themes", unsuitable}}));
    // What was seen goes with the answer: a note found cut says at what size.
    QStringList seen;
    const auto wholeInside = [&seen](QWidget* label, QWidget* window) {
        const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        // Recorded before the verdict, so a failed expectation can print the measurements behind
        // it.
        seen << QStringLiteral("%1 %2 at %3,%4 %5x%6 (needs %7 high) in %8x%9")
                    .arg(label->objectName(), label->isVisible() ? "shown" : "hidden")
                    .arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height())
                    .arg(label->heightForWidth(label->width())).arg(window->width()).arg(window->height());
        // Lying inside the window is not enough: a label 300 wide and 32 high whose wrapped text
        // needs 48 is cut, though its rectangle fits.
        return label->isVisible() && window->rect().contains(inWindow) &&
               label->height() >= label->heightForWidth(label->width());
    };
    // Text and verdict are taken inside the steps, while the windows are open; after exec() the
    // labels are no longer visible and wholeInside would fail.
    QString shownName;
    bool nameWhole = false;
    QString note;
    bool noteWhole = false;
    // Every size the picker has on screen: it opens at the size it keeps, never passing
    // through smaller ones (which the window manager shows, cutting its contents).
    ThemeFrm* picker = dialog->findChild<ThemeFrm*>();
    ASSERT_TRUE(picker);
    // The picker already exists as a child of the dialog, so it can be watched before exec() first
    // shows it.
    SizesOnScreen pickerSizes(picker);
    DialogScript script;
    script
        .then<HVProjectInfo>([&](HVProjectInfo* d) {
            screenshot("5-no-suitable-theme");
            shownName = d->noThemeNote()->text();
            nameWhole = wholeInside(d->noThemeNote(), d);
            d->selectThemeButton()->click();
        })
        .then<ThemeFrm>([&](ThemeFrm* frm) {
            // windowHandle() is null until the native window exists, and the window counts as
            // exposed only once it is showing on the screen.
            waitFor([&] { return frm->windowHandle() && frm->windowHandle()->isExposed(); });
            screenshot("6-picker-without-a-suitable-theme");
            note = frm->themeList1()->emptyListNote()->text();
            noteWhole = wholeInside(frm->themeList1()->emptyListNote(), frm);
            frm->cancelCmd()->click();
        })
        .then<HVProjectInfo>([&](HVProjectInfo* d) { d->cancelButton()->click(); });
    dialog->exec();
    ASSERT_TRUE(script.finished()) << script.remaining() << " steps left";
    EXPECT_EQ(shownName, "No theme of the service fits this project's outputs (camera video with slides).");
    EXPECT_TRUE(nameWhole) << seen.join("; ").toStdString();
    EXPECT_EQ(note, "No theme here fits this project's outputs.");
    EXPECT_TRUE(noteWhole) << seen.join("; ").toStdString();
    // One entry means a single size from creation to closing; "640x480, then 800x600" would be
    // two. None at all fails as well.
    EXPECT_EQ(pickerSizes.seen.size(), 1) << pickerSizes.seen.join(", then ").toStdString();
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join("|").toStdString();
}
