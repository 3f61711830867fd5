#include "Prompter.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Prompter, ConvertsCommonDialogFilters)
{
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"Projects (*.hvo)|*.hvo", "Projects (*.hvo)"},
        {"Projects|*.hvo;*.ohv|All files|*.*", "Projects (*.hvo *.ohv);;All files (*.*)"},
        // The pattern part decides, whatever the description shows.
        {"Pictures (*.png)|*.png;*.jpg", "Pictures (*.png *.jpg)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Prompter::toQtFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected))
            << c.filter;
}

TEST(Prompter, InstalledPrompterAnswersAndIsRestored)
{
    Prompter* before = &Prompter::instance();
    {
        ScopedScriptedPrompter scripted;
        scripted->answers.push_back(QMessageBox::No);
        scripted->files.push_back(QStringLiteral("/tmp/a.hvo"));

        EXPECT_EQ(Prompter::instance().message(nullptr, "Save?", {},
                                               QMessageBox::Yes | QMessageBox::No),
                  QMessageBox::No);
        EXPECT_EQ(Prompter::instance().message(nullptr, "Done", {}, QMessageBox::Ok),
                  QMessageBox::Ok);
        EXPECT_EQ(Prompter::instance().openFile(nullptr, "Open", "/tmp", {}), "/tmp/a.hvo");
        EXPECT_EQ(Prompter::instance().chooseFolder(nullptr, "Pick", "/tmp"), "");
        EXPECT_EQ(scripted->messages(), QStringList({"Save?", "Done"}));
        EXPECT_EQ(scripted->prompts.size(), 4);
    }
    EXPECT_EQ(&Prompter::instance(), before);
}

// Closing a question with its close box must read as Cancel, never as a Yes.
TEST(QtPrompter, ClosedMessageBoxAnswersCancel)
{
    QtPrompter prompter;
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    EXPECT_EQ(prompter.message(nullptr, "Save changes?", {},
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               Prompter::Icon::Question),
              QMessageBox::Cancel);
}
