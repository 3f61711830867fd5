// The invitation window and the contact import against the emulator: mails
// to imported contacts, the contact list and template files, the message
// built for each recipient, and the comma-separated reader. Boxes are
// answered through the prompter; the import window is driven through the
// invitation window's hook.

#include "EmulatorAppFolderTest.h"

#include "DialogScript.h"
#include "Screenshot.h"
#include "HVEmailLink.h"
#include "HeldAnswer.h"
#include "HVImportContacts.h"
#include "HVService.h"
#include "ScriptedPrompter.h"
#include "SpecialFiles.h"
#include "ShownProgress.h"
#include "UserDuringWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// Drives the invitation window and the import window over real files in the app folder and an
// emulated service, and judges them by their rows, the files they leave, the mails recorded and
// the box texts. The fixture logs in, installs a scripted prompter and builds windows through
// open(); opening again over the same folder shows what was really saved. Answers, file choices
// and hooks must be in place before the click that uses them. The two CSV tests call the reader
// directly, without service or window. The last two tests run the windows in a modal loop, with
// scripted input and a timer that ends a stuck run.
const QString kTitle = QStringLiteral("Quarterly Review");
const QString kLink = QStringLiteral("https://halvora.example/p/abc");

// Flattens a row so that a whole list can be compared in one check. Empty names keep their
// separators and the two marks come last: a ticked, failed row without names reads "New
// Email|||x|red".
QString rowText(const HVEmailLink::Row& row)
{
    return row.contact.email + QLatin1Char('|') + row.contact.firstName + QLatin1Char('|')
           + row.contact.lastName + (row.checked ? QStringLiteral("|x") : QString())
           + (row.failed ? QStringLiteral("|red") : QString());
}

QStringList rowTexts(const QList<HVEmailLink::Row>& rows)
{
    QStringList texts;
    for (const HVEmailLink::Row& row : rows)
        texts << rowText(row);
    return texts;
}

// Same layout as rowText without the marks, since a plain contact has neither a tick nor a
// failure.
QStringList contactTexts(const ContactList& contacts)
{
    QStringList texts;
    for (const Contact& c : contacts)
        texts << c.email + QLatin1Char('|') + c.firstName + QLatin1Char('|') + c.lastName;
    return texts;
}

}  // namespace

// Owns the service, the window under test and the prompter swap. Tests may replace the window as
// often as they like; rows and tree items taken from the earlier one are gone then.
class EmailLinkTest : public EmulatorAppFolderTest {
protected:
    void SetUp() override
    {
        SetUpWithState({});
        // A fatal assertion in a called function leaves just that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<ScriptedPrompter>();
        // Ownership moves to install() on the next line; the raw pointer stays so that tests can
        // queue answers and read the boxes.
        prompter = owned.get();
        previous_ = Prompter::install(std::move(owned));
        service = presenterService(emulator()->baseUrl());
        ASSERT_TRUE(service) << "the emulator's presenter could not log in";
    }
    void TearDown() override
    {
        // The window goes first, while the scripted prompter and the service it was given are
        // still there.
        window.reset();
        // A set-up that stopped early has left prompter null and previous_ empty; installing that
        // empty pointer would take away the prompter that is in place.
        if (prompter)
            Prompter::install(std::move(previous_));
    }

    // Builds and loads a window without showing it, so the tests can call its slots directly. A
    // second call makes a fresh window that reads the same folder again, which turns it into the
    // check of what reached the disk.
    HVEmailLink& open(const QString& title = kTitle)
    {
        window = std::make_unique<HVEmailLink>();
        window->Init(service.get(), kLink, appPath(), title, QStringLiteral("Pat Presenter"));
        window->Form_Load();
        return *window;
    }

    // The mails the emulator keeps: to, subject and message.
    QList<QJsonObject> mails()
    {
        // The state is fetched anew on each call, so the list shows the mails recorded up to that
        // moment, in the emulator's order.
        const QJsonObject body{};
        QList<QJsonObject> list;
        for (const QJsonValue& mail :
             emulator()->controlAction(QStringLiteral("state"), &body)[QStringLiteral("state")]
                 [QStringLiteral("emails")]
                     .toArray())
            list << mail.toObject();
        return list;
    }

    QString contactsPath() const { return QDir(appPath()).filePath(QStringLiteral("contacts.xml")); }

    // Imports `csv` through the window's Import button, answering the import
    // window with the given format, and OK.
    void importThroughWindow(const QByteArray& csv, bool outlook)
    {
        const QString path = QDir(appPath()).filePath(QStringLiteral("export.csv"));
        writeFile(path, csv);
        // Queued before the hook runs, because the click on selectFile inside it takes this path
        // as the user's choice.
        prompter->files.push_back(path);
        // The hook refers to this helper's local path and format, so it serves the one click
        // below; a test that imports again has to set a new hook.
        window->setShowImport([&](HVImportContacts& import) {
            import.findChild<QPushButton*>(QStringLiteral("selectFile"))->click();
            EXPECT_EQ(import.fileName()->text(), path);
            (outlook ? import.outlookOption() : import.outlookExpressOption())->setChecked(true);
            import.importCmd()->click();
            // isVisibleTo asks whether OK would show if its window did, which works for an import
            // window that is not on screen. A failure here leaves the lambda, not the test.
            ASSERT_TRUE(import.okCmd()->isVisibleTo(&import));
            import.okCmd()->click();
        });
        window->importButton()->click();
    }

    // Declared before the window so that it is destroyed after it: the window is handed the bare
    // pointer from service.get().
    std::unique_ptr<HVService> service;
    std::unique_ptr<HVEmailLink> window;
    // Not owned; it points into the installed prompter and is valid until TearDown puts the
    // previous one back.
    ScriptedPrompter* prompter = nullptr;

private:
    std::unique_ptr<Prompter> previous_;
};

// Follows contacts from the CSV export through the saved list to the finished mails. The first
// record has separate names and an empty whole name, the second the reverse, so both sources of a
// name are used in one import.
TEST_F(EmailLinkTest, InvitationsToImportedContactsReachTheService)
{
    open();
    // An Outlook export: every field quoted, a name holding a comma and a
    // quote, an address field with a line break cannot occur, CR LF endings.
    importThroughWindow("\"First Name\",\"Last Name\",\"E-mail Address\",\"Name\"\r\n"
                        "\"Ann\",\"O'Neil & Co\",\"ann@example.com\",\"\"\r\n"
                        "\"\",\"\",\"bo+b@example.com\",\"Bob \"\"The Builder\"\", Jr\"\r\n",
                        true);
    // The second record's whole name unquotes to Bob "The Builder", Jr. Its first word gives the
    // first name and its last word the last name, hence "Bob|Jr".
    ASSERT_EQ(rowTexts(window->rows()),
              (QStringList{"ann@example.com|Ann|O'Neil & Co", "bo+b@example.com|Bob|Jr"}));
    // Import always saves the list, the new rows unticked.
    HVEmailLink reread;
    // A second window over the same folder shows what is on disk while the first is still open.
    // The presenter's name can be empty, as only the rows are compared.
    reread.Init(service.get(), kLink, appPath(), kTitle, QString());
    reread.Form_Load();
    EXPECT_EQ(rowTexts(reread.rows()), rowTexts(window->rows()));

    // Imported rows arrive unticked, so without this step the send would find no recipients.
    window->selectAll_Click();
    window->editCheck()->click();
    window->emailTxt()->setPlainText(
        QStringLiteral("Dear [First Name] [Last Name],\n<a href='[URL]'>[Presentation Name]</a>\n[url]"));
    window->subjectTxt()->setText(QStringLiteral("See [Presentation Name]"));
    window->sendCmd_Click();

    EXPECT_EQ(prompter->messages(), QStringList{"2 out of 2 emails sent."});
    const QList<QJsonObject> sent = mails();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["to"].toString(), "ann@example.com");
    EXPECT_EQ(sent[1]["to"].toString(), "bo+b@example.com");
    // The subject goes as typed; values are escaped, line breaks become <BR>,
    // a placeholder in other case stays.
    EXPECT_EQ(sent[0]["subject"].toString(), "See [Presentation Name]");
    EXPECT_EQ(sent[0]["msg"].toString(),
              "Dear Ann O&#39;Neil &amp; Co,<BR><a href='https://halvora.example/p/abc?email=ann%40example.com'>"
              "Quarterly Review</a><BR>[url]");
    // The address is the link's "email" parameter, read back unchanged.
    const QString msg = sent[1]["msg"].toString();
    // The 6 is the length of href=' so that from stands on the first character of the address; the
    // next quote ends it. This works because the address in the link is percent-encoded and holds
    // no quote itself.
    const qsizetype from = msg.indexOf(QStringLiteral("href='")) + 6;
    const QUrl link(msg.mid(from, msg.indexOf(QLatin1Char('\''), from) - from));
    EXPECT_EQ(link.adjusted(QUrl::RemoveQuery).toString(), kLink);
    // FullyDecoded turns the percent escapes back into characters, so the value can be compared
    // with the plain address. The plus sign is the delicate part: it must not come back as a
    // space.
    EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
              "bo+b@example.com");
    // Checks that the window is back in its idle state after the send: both buttons usable and the
    // progress bar hidden.
    EXPECT_TRUE(window->sendCmd()->isEnabled());
    EXPECT_TRUE(window->cancelCmd()->isEnabled());
    EXPECT_FALSE(window->sendProgress()->isVisible());
}

// The failing address stands between two good ones, so the third mail shows that the loop went on
// after the failure.
TEST_F(EmailLinkTest, AFailedSendMarksItsRowRedAndSendingGoesOn)
{
    writeFile(contactsPath(),
              "<CONTACTS><CONTACT checked='True'><EMAIL>a@example.com</EMAIL></CONTACT>"
              "<CONTACT checked='True'><EMAIL>New Email</EMAIL></CONTACT>"
              "<CONTACT checked='True'><EMAIL>a@example.com</EMAIL></CONTACT></CONTACTS>");
    open();
    window->sendCmd_Click();
    // last() on an empty list is not allowed, so a missing box must end the test here.
    ASSERT_FALSE(prompter->messages().isEmpty());
    EXPECT_EQ(prompter->messages().last(),
              "2 out of 3 emails sent. Failed contacts are marked in red.");
    // The same address twice gets two mails.
    EXPECT_EQ(mails().size(), 2);
    EXPECT_EQ(rowTexts(window->rows()),
              (QStringList{"a@example.com|||x", "New Email|||x|red", "a@example.com|||x"}));
    // The next send starts black again.
    window->contactList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // The messages are compared as a whole below, so the boxes of the first send have to go first.
    prompter->prompts.clear();
    window->sendCmd_Click();
    EXPECT_EQ(prompter->messages(), QStringList{"2 out of 2 emails sent."});
    // Row 1 was unticked and took no part in the second send, yet its mark is gone: the marks are
    // cleared for the whole list, not just for the rows being mailed.
    EXPECT_FALSE(window->rows()[1].failed);
}

// The refusal to send comes after the saving, so a presenter who forgot to tick anyone does not
// lose the edited template or the new row.
TEST_F(EmailLinkTest, WithoutRecipientsNothingIsSentButListAndTemplateAreSaved)
{
    open();
    // Empty list: the preview greets the sample name with an empty address.
    EXPECT_TRUE(window->previewTxt()->toPlainText().startsWith("Hi Jane,\n\n"));
    // With no address the parameter stays in the link with an empty value, so the closing quote of
    // the href follows the equals sign directly.
    EXPECT_TRUE(window->previewTxt()->toPlainText().contains(kLink + "?email='"))
        << qPrintable(window->previewTxt()->toPlainText());
    EXPECT_TRUE(window->previewTxt()->toPlainText().endsWith("\n\nPat Presenter"));
    // The new row comes in unticked with its placeholder texts, which is why the send below still
    // counts no recipients.
    window->newContact_Click();
    window->editCheck()->click();
    window->emailTxt()->setPlainText(QStringLiteral("Line one\nLine two"));
    window->sendCmd_Click();
    EXPECT_EQ(prompter->messages(),
              QStringList{"You have not selected any recipients for this email"});
    EXPECT_TRUE(mails().isEmpty());
    // The template is stored as typed, with plain line feeds; the change to <BR> belongs to the
    // message built for a recipient, not to the file.
    EXPECT_EQ(readFile(window->templatePath()), "Line one\nLine two");
    // Loading again shows the same template and the new row.
    open();
    EXPECT_EQ(window->emailTxt()->toPlainText(), "Line one\nLine two");
    EXPECT_EQ(rowTexts(window->rows()), QStringList{"New Email|First Name|Last Name"});
    EXPECT_TRUE(window->sendCmd()->isEnabled());
}

TEST_F(EmailLinkTest, TheContactListKeepsEveryTextAndTick)
{
    // Reading: elements in any order, missing ones empty; only "True" ticks.
    writeFile(contactsPath(),
              "<CONTACTS>\r\n\t<CONTACT checked='true'><LASTNAME>Lee</LASTNAME>"
              "<EMAIL>ann@example.com</EMAIL></CONTACT>\r\n"
              "\t<CONTACT checked='True'><EMAIL>cara@example.com</EMAIL><FIRSTNAME>Cara"
              "</FIRSTNAME><FIRSTNAME>Other</FIRSTNAME></CONTACT>\r\n\t<CONTACT/></CONTACTS>\r\n");
    open();
    // The lower-case 'true' leaves the first row unticked, the first of the two FIRSTNAME elements
    // counts, so "Cara" and not "Other", and the empty CONTACT still makes a row, "||".
    ASSERT_EQ(rowTexts(window->rows()),
              (QStringList{"ann@example.com||Lee", "cara@example.com|Cara||x", "||"}));
    // A name with markup characters is stored and read back as typed.
    window->contactList()->topLevelItem(0)->setText(HVEmailLink::FirstNameColumn,
                                                    QStringLiteral("A&B <Ltd>"));
    // Changing the cell must raise no box. No save is called before the list is opened again, so
    // the edit has to reach the file by itself.
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join('\n'));
    open();
    EXPECT_EQ(rowTexts(window->rows()),
              (QStringList{"ann@example.com|A&B <Ltd>|Lee", "cara@example.com|Cara||x", "||"}));

    // Delete asks first; No keeps the rows.
    window->contactList()->topLevelItem(1)->setSelected(true);
    window->contactList()->topLevelItem(2)->setSelected(true);
    // One answer is queued, for the first deletion. The second finds none left and gets the
    // prompter's default, which lets the deletion through.
    prompter->answers.push_back(QMessageBox::No);
    window->deleteContact_Click();
    EXPECT_EQ(window->rows().size(), 3);
    window->deleteContact_Click();
    // Two boxes for two calls: each deletion asked once for both selected rows together, not once
    // per row.
    EXPECT_EQ(prompter->messages().size(), 2);
    open();
    EXPECT_EQ(rowTexts(window->rows()), QStringList{"ann@example.com|A&B <Ltd>|Lee"});
}

// All columns share one direction that turns with each click, whichever header is hit. The first
// click sorts upwards, the second downwards, the third upwards again.
TEST_F(EmailLinkTest, HeaderClicksFlipOneSharedOrder)
{
    writeFile(contactsPath(), "<CONTACTS><CONTACT><EMAIL>b@x.org</EMAIL><FIRSTNAME>Al</FIRSTNAME>"
                              "</CONTACT><CONTACT><EMAIL>a@x.org</EMAIL><FIRSTNAME>Cy</FIRSTNAME>"
                              "</CONTACT><CONTACT><EMAIL>c@x.org</EMAIL><FIRSTNAME>Bo</FIRSTNAME>"
                              "</CONTACT></CONTACTS>");
    open();
    auto emails = [&] {
        QStringList list;
        for (const auto& row : window->rows())
            list << row.contact.email;
        return list.join(' ');
    };
    window->contactList_ColumnClick(0);
    EXPECT_EQ(emails(), "a@x.org b@x.org c@x.org");
    window->contactList_ColumnClick(0);
    EXPECT_EQ(emails(), "c@x.org b@x.org a@x.org");
    // By first name the order is Al, Bo, Cy, which belong to b, c and a. It is ascending because
    // the previous click was descending, not because the column is new.
    window->contactList_ColumnClick(1);
    EXPECT_EQ(emails(), "b@x.org c@x.org a@x.org");
}

TEST_F(EmailLinkTest, TemplateFilesStayInsideTheEmailFolder)
{
    const QString folder = QDir(appPath()).filePath(QStringLiteral("email"));
    // The title becomes one plain file name. Separators and other special characters are dropped
    // rather than replaced, so "a/b\c: d?" gives "abc d", and "../../etc/passwd" loses its leading
    // dots too. When nothing is left, as with "..", the name is presentation.txt.
    const struct {
        const char* title;
        const char* file;
    } cases[] = {
        {"Quarterly Review", "Quarterly Review.txt"},
        {"../../etc/passwd", "etcpasswd.txt"},
        {"a/b\\c: d?", "abc d.txt"},
        {"..", "presentation.txt"},
        {"", "presentation.txt"},
    };
    for (const auto& c : cases) {
        open(QString::fromUtf8(c.title));
        // The folder has to exist after loading already, before any send has written into it.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(window->templatePath(), QDir(folder).filePath(QString::fromUtf8(c.file)))
            << c.title;
    }
    // A very long title still gives a file name the file system takes.
    open(QString(400, QChar(0x00E9)));
    // Counted in bytes and not in characters, since the usual limit of 255 is one of bytes.
    EXPECT_LE(QFileInfo(window->templatePath()).fileName().toUtf8().size(), 210);
    // The list is empty, so this sends nothing but still writes the template, which proves that
    // the shortened name really works on disk.
    window->sendCmd_Click();
    EXPECT_TRUE(QFileInfo::exists(window->templatePath()));
}

// Failing to save must not stop the mails: both failures get their own box, then the send runs and
// reports as usual.
TEST_F(EmailLinkTest, FilesThatCannotBeWrittenAreReportedAndTheWindowStaysUsable)
{
    // A folder where the list and the template should go.
    ASSERT_TRUE(QDir(appPath()).mkpath(QStringLiteral("contacts.xml")));
    open();
    // The path comes from the window, so the folder can only be made after open(). A folder under
    // the file's own name makes writing fail whatever rights the test runs with.
    ASSERT_TRUE(QDir().mkpath(window->templatePath()));
    // The contact's fields are first name, last name, address, in that order; the true ticks the
    // row.
    window->addRow({{}, {}, QStringLiteral("ann@example.com")}, true);
    window->sendCmd_Click();
    const QStringList messages = prompter->messages();
    // Exactly three boxes, so neither loading over the folder nor adding the row has raised one of
    // its own.
    ASSERT_EQ(messages.size(), 3) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(messages[0].startsWith("The contact list could not be saved to")) << qPrintable(messages[0]);
    EXPECT_TRUE(messages[1].startsWith("The message could not be saved to")) << qPrintable(messages[1]);
    EXPECT_EQ(messages[2], "1 out of 1 emails sent.");
    EXPECT_EQ(mails().size(), 1);
    EXPECT_TRUE(window->sendCmd()->isEnabled());
}

// Form_Load is left out: building a link or a message needs nothing but what Init was given.
TEST_F(EmailLinkTest, TheLinkKeepsItsOwnQuery)
{
    window = std::make_unique<HVEmailLink>();
    window->Init(service.get(), QStringLiteral("https://h.example/p?id=7"), appPath(), kTitle, {});
    const QUrl link(window->linkFor(QStringLiteral("a&b=c@x.org")));
    EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("id")), "7");
    EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
              "a&b=c@x.org");
    // A value that holds a placeholder is not read again.
    EXPECT_EQ(window->messageFor(QStringLiteral("[First Name]/[Last Name]"),
                                 {QStringLiteral("[Last Name]"), QStringLiteral("<b>"), {}}),
              "[Last Name]/&lt;b&gt;");
}

TEST(ContactCsv, RecordsFollowTheCommaSeparatedValuesRules)
{
    // CR, LF and CR LF each end a record, and a final line end adds no further one. A blank line
    // is a record with one empty field, so ",\n\n" gives two records. Two quotes alone are one
    // empty field, while an empty text has no records. Inside quotes, commas and line breaks
    // belong to the field.
    const struct {
        const char* text;
        QList<QStringList> records;
        bool ok;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, true},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}, true},
        {"a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, true},
        {"\"x, y\",\"say \"\"hi\"\"\"\r\n", {{"x, y", "say \"hi\""}}, true},
        {"\"two\r\nlines\",z\n", {{"two\r\nlines", "z"}}, true},
        {",\n\n", {{"", ""}, {""}}, true},
        {"\"\"", {{""}}, true},
        {"", {}, true},
        {"a,\"open\nb", {}, false},
    };
    for (const auto& c : cases) {
        QList<QStringList> records;
        EXPECT_EQ(HVImportContacts::ParseCsv(QString::fromUtf8(c.text), &records), c.ok) << c.text;
        // After a failure the content of records is left open, so it is compared for readable
        // texts only.
        if (c.ok) {
            EXPECT_EQ(records, c.records) << c.text;
        }
    }
}

TEST(ContactCsv, ContactsAreTakenFromTheNamedColumns)
{
    const struct {
        const char* text;
        QStringList contacts;
        bool ok;
        const char* error; // why an unreadable text is refused, naming its line
    } cases[] = {
        // A whole name of three words gives its first and last word.
        {"Name,E-mail Address\nAnn Marie Lee,ann@x.org\n", {"ann@x.org|Ann|Lee"}, true, ""},
        {"Name,E-mail Address\nAnn,ann@x.org\n", {"ann@x.org||"}, true, ""},
        // First and last name win over the whole name; the last of two columns counts.
        {"E-mail Address,First Name,Name,E-mail Address\nold,Al,Al Bee,al@x.org",
         {"al@x.org|Al|"}, true, ""},
        // Names in other case are not recognised.
        {"e-mail address,Name\nann@x.org,Ann Lee\n", {}, true, ""},
        // Blank lines and records without the address column are passed over.
        {"First Name,E-mail Address\r\n\r\nBo\r\nCy,cy@x.org\r\n", {"cy@x.org|Cy|"}, true, ""},
        // An address but not the name column: unreadable.
        {"E-mail Address,Name\na@x.org\n", {}, false,
         "line 2 holds 1 of the 2 fields that the columns of the first line need"},
        // Lines are counted through line breaks inside quotes, CR LF as one.
        {"E-mail Address,Name\r\n\"a@x.org\",\"Al\r\nBee\"\r\n\r\nshort\r\n", {}, false,
         "line 5 holds 1 of the 2 fields that the columns of the first line need"},
        {"E-mail Address,Name\ra@x.org,Al\r\"b@x.org,Bo\rCy\r", {}, false,
         "line 3: a quoted field is not closed"},
        {"", {}, false, "the file is empty"},
    };
    for (const auto& c : cases) {
        ContactList found;
        // Starts with a text on purpose: a successful read has to empty it, as the expected error
        // of the good cases is "".
        QString error = QStringLiteral("left over");
        EXPECT_EQ(HVImportContacts::ReadContacts(QString::fromUtf8(c.text), &found, &error), c.ok) << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.text;
        if (c.ok) {
            EXPECT_EQ(contactTexts(found), c.contacts) << c.text;
        }
    }
}

// Runs the import window alone, without the invitation window, through each way a file can be
// accepted or refused; at the end a cancelled import goes through the invitation window.
TEST_F(EmailLinkTest, TheImportWindowReturnsOnlyTickedContactsOrFails)
{
    const QString path = QDir(appPath()).filePath(QStringLiteral("book.csv"));
    writeFile(path, "Name,E-mail Address\nAnn Lee,ann@x.org\nBo Cy,bo@x.org\n");
    {
        HVImportContacts import;
        import.fileName()->setText(path);
        import.importCmd_Click();
        // Both rows come in ticked: the first is unticked by hand here, the second is left alone
        // and is returned by OK.
        ASSERT_EQ(import.contactList()->topLevelItemCount(), 2);
        import.contactList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        import.okCmd_Click();
        EXPECT_TRUE(import.confirmed);
        EXPECT_EQ(contactTexts(import.contacts), QStringList{"bo@x.org|Bo|Cy"});
    }
    // Files that give no contacts: the message names the file and the reason.
    const QString shortLine = QDir(appPath()).filePath(QStringLiteral("short.csv"));
    // Unlike a missing file, this one can be opened and parsed; the reader's own reason, with its
    // line number, has to get through to the box.
    writeFile(shortLine, "E-mail Address,Name\nann@x.org,Ann Lee\nbo@x.org\n");
    QByteArray noMark = QByteArray("Name,E-mail Address\n");
    // Makes UTF-16 in the machine's byte order without a mark. Each letter becomes two bytes, one
    // of them zero, which is what the check for NUL characters meets. The size is doubled because
    // noMark still counts single bytes at this point, and QByteArray copies the data before the
    // temporary string goes.
    noMark = QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(noMark).utf16()), noMark.size() * 2);
    const QString utf16 = QDir(appPath()).filePath(QStringLiteral("utf16.csv"));
    writeFile(utf16, noMark);
    const QString pipe = QDir(appPath()).filePath(QStringLiteral("pipe.csv"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Opening a pipe for reading normally blocks until someone writes, so a window that opened the
    // file before looking at its kind would hang here. The watchdog tells that case apart after
    // the loop.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    // The kinds of file are mixed on purpose: /dev/zero would deliver bytes without end and a
    // folder cannot be read as a file, so both have to be refused by kind, not by content.
    const struct {
        QString file;
        QString message;
    } failures[] = {
        {path + ".missing", "Import Failed: " + path + ".missing does not exist."},
        {"/dev/zero", "Import Failed: /dev/zero is not a regular file."},
        {pipe, "Import Failed: " + pipe + " is not a regular file."},
        {appPath(), "Import Failed: " + appPath() + " is not a regular file."},
        {shortLine, "Import Failed: " + shortLine
                + ", line 3 holds 1 of the 2 fields that the columns of the first line need."},
        {utf16, "Import Failed: " + utf16
                + " is not text: it holds NUL characters (UTF-16 without a byte order mark?)"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file.toStdString());
        // Each case compares all boxes joined together, so a leftover or a second box would show
        // up as a difference.
        prompter->prompts.clear();
        HVImportContacts import;
        import.fileName()->setText(f.file);
        import.importCmd_Click();
        EXPECT_FALSE(import.confirmed);
        EXPECT_EQ(import.result(), QDialog::Rejected);
        EXPECT_EQ(prompter->messages().join("\n").toStdString(), f.message.toStdString());
    }
    EXPECT_FALSE(watchdog.fired()) << "the import waited in open() for a writer of the pipe";
    // Exports in UTF-16 with a byte order mark, either byte order, and UTF-8 with one.
    const QString text = QStringLiteral("Name,E-mail Address\r\nZoë Lee,zoe@x.org\r\n");
    // The two arrays begin with the byte order mark in their own order; the loop then appends the
    // same text to both.
    QByteArray little("\xFF\xFE"), big("\xFE\xFF");
    for (const QChar c : text) {
        // Little endian puts the low byte first. The ë is 0x00EB, so it goes out as EB 00 here and
        // as 00 EB in the other array.
        little += char(c.unicode() & 0xFF);
        little += char(c.unicode() >> 8);
        big += char(c.unicode() >> 8);
        big += char(c.unicode() & 0xFF);
    }
    for (const QByteArray& bytes : {little, big, QByteArray("\xEF\xBB\xBF") + text.toUtf8()}) {
        writeFile(utf16, bytes);
        HVImportContacts import;
        import.fileName()->setText(utf16);
        import.importCmd_Click();
        // The bytes are printed in hex because the three encodings of the same text could not be
        // told apart in a failure message otherwise.
        ASSERT_EQ(import.contactList()->topLevelItemCount(), 1) << bytes.toHex().toStdString();
        import.okCmd_Click();
        EXPECT_EQ(contactTexts(import.contacts), QStringList{"zoe@x.org|Zoë|Lee"});
    }
    // A cancelled import still saves the list and adds nothing.
    open();
    window->setShowImport([](HVImportContacts& import) { import.cancelCmd_Click(); });
    window->importContacts_Click();
    EXPECT_TRUE(window->rows().isEmpty());
    // No invitation window has saved in this folder before, so the file can only come from the
    // cancelled import.
    EXPECT_TRUE(QFileInfo::exists(contactsPath()));
}

TEST_F(EmailLinkTest, TheModalWindowsWorkThroughTheirButtons)
{
    const QString path = QDir(appPath()).filePath(QStringLiteral("book.csv"));
    writeFile(path, "E-mail Address,First Name,Last Name\r\nann@x.org,Ann,Lee\r\n");
    prompter->files.push_back(path);
    // open() is not used because it calls Form_Load itself; here the loading has to come from
    // showing the window.
    window = std::make_unique<HVEmailLink>();
    window->Init(service.get(), kLink, appPath(), kTitle, QStringLiteral("Pat Presenter"));

    DialogScript script;
    // The steps follow the windows as they come up: invitation, import, invitation again. No
    // import hook is set, so the invitation window shows the import in its own way.
    script
        .then<HVEmailLink>([&](HVEmailLink* shown) {
            // Loaded on showing: the preview covers the template.
            EXPECT_EQ(shown->subjectTxt()->text(), kTitle);
            EXPECT_TRUE(shown->previewTxt()->isVisible());
            EXPECT_FALSE(shown->emailTxt()->isVisible());
            shown->importButton()->click();
        })
        .then<HVImportContacts>([&](HVImportContacts* import) {
            // The script leaves this preset alone, so the import below runs with the Outlook
            // Express option.
            EXPECT_TRUE(import->outlookExpressOption()->isChecked());
            import->findChild<QPushButton*>(QStringLiteral("selectFile"))->click();
            import->importCmd()->click();
            screenshot("import-contacts");
            import->okCmd()->click();
        })
        .then<HVEmailLink>([&](HVEmailLink* shown) {
            EXPECT_EQ(rowTexts(shown->rows()), QStringList{"ann@x.org|Ann|Lee"});
            // The first click brings up the template box in place of the preview, the second turns
            // editing off again before the screenshot.
            shown->editCheck()->click();
            EXPECT_TRUE(shown->emailTxt()->isVisible());
            shown->editCheck()->click();
            screenshot("email-presentation");
            shown->cancelCmd()->click();
        });
    // A safety net only: the script ends the window long before.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, window.get(), [&] {
        ADD_FAILURE() << "the windows were still open";
        // An import window or box on top is closed first; the invitation window's loop cannot
        // return while another one runs inside it.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        window->done(QDialog::Rejected);
    });
    safety.start(120000);
    HVEmailLink::defaultShow()(*window);
    EXPECT_TRUE(script.finished()) << script.remaining();
    EXPECT_EQ(prompter->prompts.size(), 1);  // the Open dialog
}

TEST_F(EmailLinkTest, InputMadeWhileMailsGoOutWaitsForThemAndEachContactIsMailedOnce)
{
    // Two ticked contacts; Send, and the first mail's answer held back. What the presenter
    // does meanwhile comes after the mails, while the box that tells how many went is up,
    // which refuses it: no second send, no import, the window stays open until Close.
    writeFile(contactsPath(),
              "<CONTACTS><CONTACT checked='True'><EMAIL>ann@example.com</EMAIL><FIRSTNAME>Ann</FIRSTNAME></CONTACT>"
              "<CONTACT checked='True'><EMAIL>bob@example.com</EMAIL><FIRSTNAME>Bob</FIRSTNAME></CONTACT></CONTACTS>");
    namespace ui = testsupport::userinput;
    // Each case is input made while the first mail's answer is held back. The last one queues
    // three inputs in a row, so that none of them slips through behind another.
    const struct {
        const char* name;
        std::function<void(HVEmailLink*)> make;
    } cases[] = {
        {"Send again", [](HVEmailLink* w) { ui::click(w->sendCmd()); }},
        {"Close", [](HVEmailLink* w) { ui::click(w->cancelCmd()); }},
        {"Escape", [](HVEmailLink* w) { ui::key(w, Qt::Key_Escape); }},
        {"the close box", [](HVEmailLink* w) { ui::closeWindow(w); }},
        {"Import", [](HVEmailLink* w) { ui::click(w->importButton()); }},
        {"Send, Close, Escape", [](HVEmailLink* w) {
             ui::click(w->sendCmd());
             ui::click(w->cancelCmd());
             ui::key(w, Qt::Key_Escape);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the mails of the previous case, so that the two addresses can be compared
        // exactly each time. The service logs in again afterwards, against the fresh state.
        ASSERT_TRUE(emulator()->reset({}));
        service = presenterService(emulator()->baseUrl());
        ASSERT_TRUE(service);
        // The boxes are modal windows, as the program's are.
        auto boxes = std::make_unique<duringwait::BoxPrompter>();
        duringwait::BoxPrompter* shownBoxes = boxes.get();
        // The fixture's prompter is kept here and put back at the end of the case, so the raw
        // pointer in the fixture stays valid.
        std::unique_ptr<Prompter> scripted = Prompter::install(std::move(boxes));
        window = std::make_unique<HVEmailLink>();
        window->Init(service.get(), kLink, appPath(), kTitle, QStringLiteral("Pat Presenter"));
        int imports = 0;
        // Counts instead of showing anything: an Import click that got through would be seen as a
        // number above 0.
        window->setShowImport([&](HVImportContacts&) { ++imports; });

        // Set up before the window runs, since the first mail goes out as soon as the user's first
        // step clicks Send.
        HeldAnswer held(*emulator(), QStringLiteral("sendEmail"), [&] { c.make(window.get()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        bool closedEarly = false;
        duringwait::User user;
        user.then<HVEmailLink>([](HVEmailLink* w) { ui::click(w->sendCmd()); });
        // This step is tried again until it returns true, which is once a box has been shown.
        // Whether the window is still visible is noted before the click on Close, otherwise the
        // test's own closing would count as closing early.
        user.until<HVEmailLink>([&](HVEmailLink* w) {
            if (shownBoxes->messages().isEmpty())
                return false;
            closedEarly = !w->isVisible();
            ui::click(w->cancelCmd());
            return true;
        });
        // The window is closed once it has shown no progress for a limit only a fault reaches.
        bool hung = false;
        shownprogress::Quiet quiet;
        QTimer watchdog;
        // Looks five times a second. The number of steps left is the sign of progress handed to
        // quiet, so a slow run that still moves on is not taken for a hang.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (!quiet.hung(QString::number(user.stepsLeft())))
                return;
            hung = true;
            window->done(QDialog::Rejected);
        });
        watchdog.start(200);
        // Blocks until the window closes, so the held answer, the user's steps and the watchdog
        // all have to be in place by now.
        window->exec();
        EXPECT_FALSE(hung);
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(held.arrived());
        EXPECT_FALSE(closedEarly);
        EXPECT_EQ(shownBoxes->messages(), QStringList{"2 out of 2 emails sent."});
        // The exact list covers both faults at once: a second send would add addresses, and a send
        // cut short would lack one.
        QStringList to;
        for (const QJsonObject& mail : mails())
            to << mail["to"].toString();
        EXPECT_EQ(to, (QStringList{"ann@example.com", "bob@example.com"}));
        EXPECT_EQ(imports, 0);
        EXPECT_FALSE(window->isVisible());
        Prompter::install(std::move(scripted));
    }
}
