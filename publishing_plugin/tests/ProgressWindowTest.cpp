// The service progress window (under the unpublish and account-termination progress):
// it offers no Cancel, so an Escape or a close made before its job has started does not
// drop the job; the window closes itself once the job has ended.

#include "ProcessProgressDialog.h"

#include "UserInput.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class CountingProgress : public ProcessProgressDialog {
public:
    CountingProgress() : ProcessProgressDialog(QStringLiteral("Progress"), QStringLiteral("Working"), nullptr) {}
    int jobs = 0;
    bool shownDuringJob = false;

protected:
    void runJob() override
    {
        ++jobs;
        shownDuringJob = isVisible();
        result = true;
    }
};

}  // namespace

TEST(ServiceProgressWindow, AnEscapeOrACloseBeforeTheJobStartsDoesNotDropIt)
{
    namespace ui = testsupport::userinput;
    const struct {
        const char* name;
        std::function<void(QWidget*)> make;
    } inputs[] = {
        {"Escape", [](QWidget* w) { ui::key(w, Qt::Key_Escape); }},
        {"the close box", [](QWidget* w) { ui::closeWindow(w); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        CountingProgress window;
        // Right after it shows, before its job starts.
        QTimer::singleShot(0, &window, [&] { input.make(&window); });
        const int result = window.exec();
        EXPECT_EQ(window.jobs, 1);
        EXPECT_TRUE(window.shownDuringJob);
        EXPECT_EQ(result, QDialog::Accepted);
    }
}
