// The "Halvora Account" tab against the hosting-service emulator: sign-up,
// adding, choosing, password change and termination through the tab and
// its dialogs, and what the user sees when a step fails.

#include "CMD5.h"
#include "DialogScript.h"
#include "HVAccountAdvanced.h"
#include "HVChangePasswordDlg.h"
#include "HVNewAccount.h"
#include "HVService.h"
#include "HVSettingsForm.h"
#include "EmulatorAppFolderTest.h"
#include "Settings.h"
#include "TerminateAccountProgress.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <pugixml.hpp>

namespace {

// The user and password of the one entry under "users" in serviceState; change them together.
const QString kUser = QStringLiteral("presenter@example.com");
const QString kPassword = QStringLiteral("secret");

// The user belongs to Sales and Training but not to Elsewhere, whose server lies on another host.
// The two process steps matter too: the termination test expects exactly two polls.
QJsonObject serviceState()
{
    return QJsonDocument::fromJson(R"({
      "accounts": [
        {"id": 1001, "guid": "{KEY-SALES}", "name": "Sales", "key": "KEY-SALES"},
        {"id": 1002, "guid": "{KEY-TRAIN}", "name": "Training", "key": "KEY-TRAIN"},
        {"id": 1003, "guid": "{KEY-AWAY}", "name": "Elsewhere", "key": "KEY-AWAY",
         "serverUrl": "http://accounts.example.net"}],
      "users": [
        {"username": "presenter@example.com", "password": "secret", "accounts": [1001, 1002]}],
      "process": {"steps": ["Terminating:10;Removing projects:50",
                            "Terminating:100;Closing account:100"]}
    })")
        .object();
}

// setText emits textChanged but not textEdited, so the dialogs' buttons must follow the former to
// react to this.
void fill(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
}

}  // namespace

class AccountTabServiceTest : public EmulatorAppFolderTest {
protected:
    void SetUp() override
    {
        // Comes first, because the settings written below need the emulator's address.
        SetUpWithState(serviceState());
        // A static shared by the tests, set anew each time because one test raises it to 300.
        TerminateAccountProgress::pollIntervalMs = 20;
        writeSettings(QStringLiteral("<SETTINGS><LOCAL/><HALVORA license_server='%1'/></SETTINGS>")
                          .arg(emulator()->baseUrl()));
    }
    // Fails a test whose expected window never opened, or whose requests the emulator refused,
    // even if its own checks passed.
    void TearDown() override
    {
        EXPECT_TRUE(script.finished()) << script.remaining() << " window steps were not run";
        EXPECT_TRUE(refused().isEmpty()) << qPrintable(refused().join('\n'));
    }

    // Reads the test keyring directly. An account without an entry gives an empty string, which is
    // how a removed password is recognised.
    QString digestOf(const QString& key, const QString& user)
    {
        return keyring->entries.value(AccountPassword::entryName(key, user));
    }
    QStringList listed(HVSettingsForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.accountCombo->count(); ++i)
            names << form.accountCombo->itemText(i);
        return names;
    }
    // Asks the service itself through a separate client, independent of what the form has stored.
    // Connect takes the MD5 digest, not the password, and the account's guid, which is the key in
    // braces: KEY-TRAIN becomes {KEY-TRAIN}, as in serviceState.
    bool logsIn(const QString& key, const QString& user, const QString& password)
    {
        HVService service;
        service.ShowAlerts(false);
        const bool in = service.Connect(emulator()->baseUrl(), user, CMD5().MD5(password),
                                        QStringLiteral("ORBETTEV4"),
                                        QLatin1Char('{') + key + QLatin1Char('}'));
        if (in)
            service.logout();
        return in;
    }

    // Steps are queued before the click that opens their window. When that click returns the
    // window has been dealt with, so the lines after it can check the outcome.
    DialogScript script;
};

// One form goes through the whole life of its accounts, and each stage builds on what the one
// before has stored, so the stages cannot be reordered.
TEST_F(AccountTabServiceTest, AnAccountIsSignedUpAddedChosenChangedAndTerminated)
{
    HVSettingsForm form;
    form.Init(appPath());
    EXPECT_EQ(form.accountCombo->count(), 0);

    // Sign-up in the sales account.
    script.then<HVNewAccount>([](HVNewAccount* d) {
        EXPECT_TRUE(d->agree->isVisible());
        d->agree->click();
        fill(d->firstName, "Ann");
        fill(d->lastName, "Lee");
        fill(d->emailEdit, "ann@example.com");
        fill(d->passwordEdit, "annpw");
        fill(d->confirmPassword, "annpw");
        // The key is the last empty field: the button stays disabled until it is filled in.
        EXPECT_FALSE(d->CreateAccount->isEnabled());
        fill(d->accountKey, "KEY-SALES");
        EXPECT_TRUE(d->CreateAccount->isEnabled());
        d->CreateAccount->click();
        // Success is shown in the same window, where OK takes the place of Cancel, so a second
        // click is needed to close it.
        EXPECT_TRUE(d->ok) << qPrintable(d->msgText->text());
        EXPECT_TRUE(d->msgText->text().startsWith("An email has been sent to ann@example.com."));
        EXPECT_FALSE(d->Cancel->isVisible());
        EXPECT_TRUE(d->okCmd->isVisible());
        d->okCmd->click();
    });
    form.createAccount->click();
    // The star marks the chosen account. It moves to the training account once that is added, and
    // no entry has it after the chosen account is terminated.
    EXPECT_EQ(storedAccounts(), (QStringList{"KEY-SALES/ann@example.com!*"}));
    EXPECT_EQ(listed(form), (QStringList{"Sales"}));
    EXPECT_EQ(form.accountCombo->currentIndex(), 0);
    // MD5 of "annpw" (md5sum).
    EXPECT_EQ(digestOf("KEY-SALES", "ann@example.com"),
              QStringLiteral("96db5929d75e4eef7d51d86bdb36e48b"));

    // Adding the existing user of the training account.
    script.then<HVAccountAdvanced>([](HVAccountAdvanced* d) {
        // Changing a password belongs to editing a stored account, so the button is hidden while
        // adding one.
        EXPECT_FALSE(d->changePasswordCmd->isVisible());
        fill(d->accountKey, "KEY-TRAIN");
        fill(d->email, kUser);
        fill(d->passwordEdit, kPassword);
        d->okCmd->click();
    });
    form.addAccount_Click();
    EXPECT_EQ(storedAccounts(),
              (QStringList{"KEY-SALES/ann@example.com!", "KEY-TRAIN/presenter@example.com*"}));
    EXPECT_EQ(listed(form), (QStringList{"Sales", "Training"}));

    // Choosing the sales account: the plug-in's reader then uses it.
    form.accountCombo->setCurrentIndex(0);
    // The choice in the list must be saved before a fresh Settings object can read it from the
    // application folder.
    form.Form_Save();
    Settings settings;
    ASSERT_TRUE(settings.ReadSettingsQuietly(appPath()));
    EXPECT_EQ(settings.GetUserName(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(settings.GetUserPassword(), QStringLiteral("96db5929d75e4eef7d51d86bdb36e48b"));

    // A new password for the training user.
    form.accountCombo->setCurrentIndex(1);
    // The second window opens from within the first one's step, by the click on the change button,
    // so both steps are queued before editing starts.
    script
        .then<HVAccountAdvanced>([](HVAccountAdvanced* d) {
            EXPECT_TRUE(d->accountKey->isReadOnly());
            EXPECT_EQ(d->accountKey->text(), QStringLiteral("KEY-TRAIN"));
            EXPECT_EQ(d->email->text(), kUser);
            EXPECT_FALSE(d->passwordEdit->isVisible());
            // There is nothing to confirm yet, as the stored account's key is read-only and no new
            // password has been set.
            EXPECT_FALSE(d->okCmd->isEnabled());
            d->changePasswordCmd->click();
        })
        .then<HVChangePasswordDlg>([](HVChangePasswordDlg* d) {
            fill(d->pwOld, kPassword);
            fill(d->pw, "newpw");
            fill(d->confirmpw, "newpw");
            d->OKButton->click();
        });
    form.editAccount->click();
    EXPECT_EQ(prompter->messages().value(0), QStringLiteral("Your password has been changed"));
    EXPECT_EQ(prompter->prompts.value(0).title, QStringLiteral("Confirmation"));
    EXPECT_EQ(storedAccounts(),
              (QStringList{"KEY-SALES/ann@example.com!", "KEY-TRAIN/presenter@example.com*"}));
    EXPECT_EQ(listed(form), (QStringList{"Sales", "Training"}));
    // MD5 of "newpw" (md5sum).
    EXPECT_EQ(digestOf("KEY-TRAIN", kUser), QStringLiteral("28bd50f63f5e0fd66b39fff897dbc818"));
    // The service itself must have changed the password: the new one logs in and the old one no
    // longer does.
    EXPECT_TRUE(logsIn("KEY-TRAIN", kUser, "newpw"));
    EXPECT_FALSE(logsIn("KEY-TRAIN", kUser, kPassword));

    // Termination of the training user's account.
    prompter->prompts.clear();
    // Prompts and journal start empty here, so the single prompt and the two polls counted below
    // belong to the termination alone.
    emulator()->clearJournal();
    script.then<HVAccountAdvanced>([](HVAccountAdvanced* d) { d->terminateAccountCmd->click(); });
    form.editAccount->click();
    ASSERT_EQ(prompter->prompts.size(), 1) << qPrintable(prompter->messages().join('\n'));
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("Service Termination Confirmation"));
    EXPECT_EQ(storedAccounts(), (QStringList{"KEY-SALES/ann@example.com!"}));
    EXPECT_TRUE(digestOf("KEY-TRAIN", kUser).isEmpty());
    EXPECT_EQ(listed(form), (QStringList{"Sales"}));
    // The terminated account was the chosen one, and the remaining account is not chosen in its
    // place.
    EXPECT_EQ(form.accountCombo->currentIndex(), -1);
    const QStringList ops = operations();
    EXPECT_TRUE(ops.contains("terminateUserAccount_Async")) << qPrintable(ops.join(' '));
    // One poll for each of the two process steps in serviceState; the second brings both figures
    // to 100.
    EXPECT_EQ(ops.count("isProcessComplete"), 2) << qPrintable(ops.join(' '));
    EXPECT_TRUE(ops.contains("terminateUserAccount_Result"));
    // This password worked before the termination, so the refusal comes from the account being
    // gone.
    EXPECT_FALSE(logsIn("KEY-TRAIN", kUser, "newpw"));
}

// In the first two cases the key is turned down before the service is asked about the user; in the
// third the key is accepted and the password fails. No case may store an account.
TEST_F(AccountTabServiceTest, AddingRefusesUnknownKeysAndWrongPasswords)
{
    struct Case {
        const char* name;
        const char* key;
        const char* password;
        const char* message;
        const char* title;
        bool accountChecked;  // isUserAccountValid asked
    };
    const Case cases[] = {
        {"unknown key", "NO-SUCH-KEY", "secret", "Invalid Activation Key", "ZelvoHV", false},
        // The license server names a server outside its own domain: not followed.
        {"foreign server", "KEY-AWAY", "secret", "Invalid Activation Key", "ZelvoHV", false},
        {"wrong password", "KEY-TRAIN", "wrong",
         "There information you have entered is not for a valid account",
         "Authentication Failure", true},
    };
    HVSettingsForm form;
    form.Init(appPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->prompts.clear();
        emulator()->clearJournal();
        // Both values are taken while the window is still open, since it can no longer be looked
        // at once addAccount_Click has returned.
        bool stayedOpen = false;
        QString keptPassword;
        script.then<HVAccountAdvanced>([&](HVAccountAdvanced* d) {
            fill(d->accountKey, c.key);
            fill(d->email, kUser);
            fill(d->passwordEdit, c.password);
            d->okCmd->click();
            stayedOpen = d->isVisible();
            keptPassword = d->passwordEdit->text();
            // The refusal leaves the window open, so the step has to close it for the outer call
            // to return.
            d->cancelCmd->click();
        });
        form.addAccount_Click();
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(keptPassword, QString::fromLatin1(c.password));
        ASSERT_FALSE(prompter->prompts.isEmpty());
        // The last prompt is compared, so earlier ones would not disturb the check.
        EXPECT_EQ(prompter->prompts.last().text, QString::fromLatin1(c.message));
        EXPECT_EQ(prompter->prompts.last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(operations().contains("isUserAccountValid"), c.accountChecked)
            << qPrintable(operations().join(' '));
        EXPECT_TRUE(storedAccounts().isEmpty());
    }
}

TEST_F(AccountTabServiceTest, WithoutALicenseServerTheButtonsSaySoAndEditDoesNothing)
{
    // Replaces the file written by SetUp before Init reads it; this one names no license server.
    writeSettings(QStringLiteral("<SETTINGS><LOCAL/></SETTINGS>"));
    HVSettingsForm form;
    form.Init(appPath());
    form.createAccount->click();
    form.addAccount_Click();
    // One message for each of the two buttons. The edit button below shows none, there being no
    // account to edit.
    ASSERT_EQ(prompter->messages().size(), 2);
    for (const QString& text : prompter->messages())
        EXPECT_TRUE(text.startsWith(
            "The license server is not available for creating new accounts. "))
            << qPrintable(text);
    prompter->prompts.clear();
    form.editAccount->click();
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// Starts with the training account stored and chosen, so the tests can go straight to editing it.
class StoredAccountTest : public AccountTabServiceTest {
protected:
    void SetUp() override
    {
        // The base comes first because it writes the settings file that Init reads.
        AccountTabServiceTest::SetUp();
        form.Init(appPath());
        form.SaveAccount("KEY-TRAIN", "Training", emulator()->baseUrl(), kUser, kPassword, true);
        ASSERT_EQ(form.accountCombo->currentIndex(), 0);
        // Drops what storing the account has caused, so the tests see just their own prompts and
        // service calls.
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
    }
    // The callback runs in the account window after the click on the change button has returned,
    // when the password window's step is done. It must close the account window if that is still
    // open.
    void changePassword(const QString& oldPassword, std::function<void(HVAccountAdvanced*)> after)
    {
        script
            .then<HVAccountAdvanced>([after](HVAccountAdvanced* d) {
                d->changePasswordCmd->click();
                after(d);
            })
            .then<HVChangePasswordDlg>([oldPassword](HVChangePasswordDlg* d) {
                fill(d->pwOld, oldPassword);
                fill(d->pw, "newpw");
                fill(d->confirmpw, "newpw");
                d->OKButton->click();
            });
        form.editAccount->click();
    }
    // Constructed before SetUp runs, so Init waits there until the settings file exists.
    HVSettingsForm form;
};

// The old password is checked on this side: the journal shows no call that could have verified it
// at the service, and the stored digest stays as it was.
TEST_F(StoredAccountTest, AWrongOldPasswordIsRefusedBeforeAnyServiceCall)
{
    bool stayedOpen = false;
    changePassword("not-it", [&](HVAccountAdvanced* d) {
        stayedOpen = d->isVisible();
        d->cancelCmd->click();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(prompter->messages(), QStringList{"Old password was invalid"});
    EXPECT_EQ(prompter->prompts.value(0).title, QStringLiteral("Authentication failed"));
    // Only the ping of the license server.
    EXPECT_EQ(operations(), QStringList{"getVersion"});
    EXPECT_EQ(digestOf("KEY-TRAIN", kUser), CMD5().MD5(kPassword));
}

TEST_F(StoredAccountTest, ANewPasswordIsKeptOnceTheServiceHasTakenItEvenWhenTheCheckFails)
{
    // Fails the check that follows the change, not the change itself. The service then already has
    // the new password, and keeping the old digest would lock the user out.
    ASSERT_TRUE(emulator()->inject("isUserAccountValid", "fault"));
    bool stayedOpen = false;
    bool okEnabled = false;
    changePassword(kPassword, [&](HVAccountAdvanced* d) {
        stayedOpen = d->isVisible();
        okEnabled = d->okCmd->isEnabled();
        d->cancelCmd->click();
    });
    EXPECT_TRUE(stayedOpen);
    // OK is available after the change, unlike when the window opens, so the user can try the
    // check again.
    EXPECT_TRUE(okEnabled);
    EXPECT_TRUE(prompter->messages().contains(
        "There information you have entered is not a valid account"))
        << qPrintable(prompter->messages().join('\n'));
    EXPECT_EQ(digestOf("KEY-TRAIN", kUser), QStringLiteral("28bd50f63f5e0fd66b39fff897dbc818"));
    EXPECT_TRUE(logsIn("KEY-TRAIN", kUser, "newpw"));
}

TEST_F(StoredAccountTest, AnsweringNoToTheTerminationContactsNoServer)
{
    // Answers the confirmation question with No; the account must then remain both stored and
    // chosen.
    prompter->answers = {QMessageBox::No};
    script.then<HVAccountAdvanced>([](HVAccountAdvanced* d) {
        d->terminateAccountCmd->click();
        d->cancelCmd->click();
    });
    form.editAccount->click();
    EXPECT_EQ(operations(), QStringList{"getVersion"});
    EXPECT_EQ(storedAccounts(), QStringList{"KEY-TRAIN/presenter@example.com*"});
}

TEST_F(StoredAccountTest, AFailedTerminationIsReportedAndTheAccountCheckedAgain)
{
    struct Case {
        const char* name;
        // Prepares the emulator for the case. Inside the loop, c.script() is this function, while
        // plain script is the fixture's list of window steps.
        std::function<void()> script;
        const char* shown;
        bool removed;
    };
    // The failure comes at the start, during a poll, in the final result, or in a poll and the
    // check after it. In each case the account must stay stored, since nothing has shown that it
    // is gone.
    const QList<Case> cases{
        {"the start faults",
         [] { emulator()->inject("terminateUserAccount_Async", "fault", 1,
                                 {{"faultstring", "Terminations are paused"}}); },
         "The account was not terminated.\r\nTerminations are paused", false},
        {"a poll fails on the way",
         [] { emulator()->inject("isProcessComplete", "http503"); },
         "The account was not terminated.", false},
        {"the service says no",
         [] {
             emulator()->setState(QJsonDocument::fromJson(
                 R"({"process": {"steps": ["T:100"], "results": {"terminateUserAccount": false}}})").object());
         },
         "The account was not terminated.", false},
        {"the check afterwards meets a server error page",
         [] {
             // Two failures in a row: the poll ends the termination, then the check meets an error
             // page. An unanswered check proves nothing about the account, so it is kept.
             emulator()->inject("isProcessComplete", "http503");
             emulator()->inject("isUserAccountValid", "http500", 1,
                                {{"body", "<html><body><h2>Server Error</h2><pre>System.Exception: "
                                          "Timeout expired</pre></body></html>"}});
         },
         "The account was not terminated.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
        c.script();
        bool stayedOpen = false;
        script.then<HVAccountAdvanced>([&](HVAccountAdvanced* d) {
            d->terminateAccountCmd->click();
            stayedOpen = d->isVisible();
            // The window is still open after the failure, and the edit click returns only once it
            // is closed.
            d->cancelCmd->click();
        });
        form.editAccount->click();
        EXPECT_TRUE(stayedOpen);
        // value() gives an empty string when there are no messages, so the check below fails
        // instead of the program stopping on a bad index.
        const QString last = prompter->messages().value(prompter->messages().size() - 1);
        EXPECT_TRUE(last.startsWith(QString::fromLatin1(c.shown))) << qPrintable(last);
        EXPECT_TRUE(operations().contains("isUserAccountValid"))
            << qPrintable(operations().join(' '));
        EXPECT_EQ(storedAccounts(), QStringList{"KEY-TRAIN/presenter@example.com*"});
    }
}

// The counterpart of the test above: here the check gets a clear answer that the user no longer
// exists, so the stored account goes even though the termination itself failed.
TEST_F(StoredAccountTest, AnAccountGoneAfterAFailedTerminationIsRemoved)
{
    // Slower than the usual 20 ms, to leave the progress window's step time to change the emulator
    // while the termination is still running.
    TerminateAccountProgress::pollIntervalMs = 300;
    // No step reaches 100, so the termination cannot complete before the injected poll failure
    // ends it.
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(
        R"({"process": {"steps": ["T:10", "T:20", "T:30", "T:40"]}})")
                                         .object()));
    // While the termination runs, the service drops the user and a poll fails.
    script.then<HVAccountAdvanced>([](HVAccountAdvanced* d) { d->terminateAccountCmd->click(); })
        .then<TerminateAccountProgress>([](TerminateAccountProgress*) {
            // The user is dropped before the poll is made to fail, so the check that follows the
            // failure already finds no user.
            emulator()->setState(QJsonDocument::fromJson(R"({"users": []})").object());
            emulator()->inject("isProcessComplete", "http503");
        });
    form.editAccount->click();
    const QString last = prompter->messages().value(prompter->messages().size() - 1);
    EXPECT_TRUE(last.contains("it has been terminated")) << qPrintable(last);
    EXPECT_TRUE(storedAccounts().isEmpty());
}

TEST_F(AccountTabServiceTest, SignUpChecksTheFormAndReportsTheServiceError)
{
    // A pending account's key is offered, and the sign-up completes it.
    writeSettings(QStringLiteral("<SETTINGS><HALVORA license_server='%1'><ACCOUNT key='KEY-SALES'>"
                                 "<NAME/><URL/><USERNAME/><PASSWORD/></ACCOUNT></HALVORA></SETTINGS>")
                      .arg(emulator()->baseUrl()));
    HVSettingsForm form;
    form.Init(appPath());
    QStringList afterMismatch;
    script.then<HVNewAccount>([&](HVNewAccount* d) {
        EXPECT_EQ(d->accountKey->text(), QStringLiteral("KEY-SALES"));
        // The creation button appears after the user has agreed.
        EXPECT_FALSE(d->CreateAccount->isVisible());
        d->agree->click();
        fill(d->firstName, "Bob");
        fill(d->lastName, "Ray");
        fill(d->emailEdit, kUser);  // already a user
        fill(d->passwordEdit, "one");
        fill(d->confirmPassword, "two");
        // Differing passwords do not disable the button; an empty field does, as the last name
        // shows. The mismatch is reported on the click.
        EXPECT_TRUE(d->CreateAccount->isEnabled());
        fill(d->lastName, "");
        EXPECT_FALSE(d->CreateAccount->isEnabled());
        fill(d->lastName, "Ray");
        d->CreateAccount->click();
        // Taken between the two clicks: with the passwords differing, the journal must hold
        // nothing beyond the ping of the license server.
        afterMismatch = operations();
        fill(d->confirmPassword, "one");
        d->CreateAccount->click();
        // The service refuses an address already in use. The window stays open with its fields
        // filled, so changing the address alone is enough for the next attempt.
        EXPECT_FALSE(d->ok);
        EXPECT_TRUE(d->msgText->text().startsWith(
            "An error occurred while trying to create your account.\n"));
        EXPECT_TRUE(d->msgText->text().contains("already exists"))
            << qPrintable(d->msgText->text());
        EXPECT_TRUE(d->msgText->styleSheet().contains("red"));
        EXPECT_TRUE(d->Cancel->isVisible());
        EXPECT_TRUE(d->CreateAccount->isEnabled());
        fill(d->emailEdit, "bob@example.com");
        d->CreateAccount->click();
        EXPECT_TRUE(d->ok);
        // The colour of the failure stays.
        EXPECT_TRUE(d->msgText->styleSheet().contains("red"));
        d->okCmd->click();
    });
    form.createAccount->click();
    EXPECT_EQ(afterMismatch, QStringList{"getVersion"});
    EXPECT_TRUE(prompter->messages().contains(
        "The Password and Confirm Password fields do not match"));
    // The pending entry has been completed, not joined by a second one: the key appears once, with
    // the new user.
    EXPECT_EQ(storedAccounts(),
              (QStringList{"KEY-SALES/bob@example.com!*"}));
    // The password used is the one typed after the mismatch was corrected, and the service accepts
    // it.
    EXPECT_TRUE(logsIn("KEY-SALES", "bob@example.com", "one"));
}
