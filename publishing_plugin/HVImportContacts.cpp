/*
 * Turns a comma-separated contact export into rows the user can tick and hand back. A stack holds
 * three pages, for choosing the file, waiting and choosing contacts, and importCmd_Click moves
 * through them by way of importFile. The file's bytes become text in decodeExport, ReadContacts
 * has ParseCsv split the text into records and finds its columns by the names in the first one,
 * and the contacts fill contactList_. okCmd_Click then copies the ticked rows to contacts. A
 * failed import shows its reason and closes the dialog with confirmed still false.
 */
#include "HVImportContacts.h"

#include "PluginModule1.h"
#include "Prompter.h"
#include "ReadableFile.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// These are column names in the export's first line, not captions, so they must stay outside tr():
// a translated name would no longer match the file.
const QString kEmailHeader = QStringLiteral("E-mail Address");
const QString kFirstNameHeader = QStringLiteral("First Name");
const QString kLastNameHeader = QStringLiteral("Last Name");
const QString kNameHeader = QStringLiteral("Name");

QPushButton* newButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // A QDialog otherwise lets the focused push button take Enter. With this off, Enter goes to
    // the button chosen by setDefault: Import first, OK once the list is shown.
    button->setAutoDefault(false);
    return button;
}

// The file's text: UTF-16 or UTF-32 when a byte order mark says so, else
// UTF-8 (a byte order mark is dropped), or Latin-1 when the bytes are not
// UTF-8, as older exports are. False when the result holds NUL characters,
// as UTF-16 without a byte order mark does: no reading of it would be text.
bool decodeExport(const QByteArray& bytes, QString* text)
{
    // Without a byte order mark this is empty and the decoder below starts with UTF-8.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8));
    *text = decoder.decode(bytes);
    // The error state counts only after the assignment above has run the decoder. A lone byte E9,
    // for example, is not valid UTF-8, so the whole file is read again as Latin-1. Text with a
    // mark keeps its encoding even on errors.
    if (decoder.hasError() && !marked)
        *text = QString::fromLatin1(bytes);
    // A mark left in place would stick to the first column name, which then would not equal the
    // expected header.
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    // Unmarked UTF-16 passes the UTF-8 check: the bytes 41 00 decode without error to "A" and a
    // NUL, so only this test catches it.
    return !text->contains(QChar(0));
}

}  // namespace

// The two frames are parents of the controls created after them. Members are initialised in the
// order the class declares them, so contactFrame_ and importFrame_ must stay declared before their
// children.
HVImportContacts::HVImportContacts(QWidget* parent)
    : QDialog(parent),
      contactFrame_(new QWidget(this)),
      fileName_(new QLineEdit(contactFrame_)),
      outlookExpressOption_(
          new QRadioButton(tr("Outlook Express (Comma Separated Values .csv)"), contactFrame_)),
      outlookOption_(new QRadioButton(tr("Outlook (Comma Separated Values .csv)"), contactFrame_)),
      importFrame_(new QWidget(this)),
      contactList_(new QTreeWidget(importFrame_)),
      Label3_(new QLabel(tr("Importing..."), this)),
      importCmd_(newButton(tr("Import"), "importCmd", this)),
      okCmd_(newButton(tr("OK"), "okCmd", this)),
      cancelCmd_(newButton(tr("Cancel"), "cancelCmd", this))
{
    setObjectName(QStringLiteral("HVImportContacts"));
    setWindowTitle(tr("Import Contact List"));

    // Step 1: the file and its format.
    fileName_->setObjectName(QStringLiteral("fileName"));
    outlookExpressOption_->setObjectName(QStringLiteral("outlookExpressOption"));
    outlookOption_->setObjectName(QStringLiteral("outlookOption"));
    outlookExpressOption_->setChecked(true);
    auto* selectFile = newButton(tr("Select"), "selectFile", contactFrame_);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("Contact List File"), contactFrame_));
    fileRow->addWidget(fileName_, 1);
    fileRow->addWidget(selectFile);
    auto* format = new QGroupBox(tr("Format"), contactFrame_);
    auto* formatLayout = new QVBoxLayout(format);
    formatLayout->addWidget(outlookExpressOption_);
    formatLayout->addWidget(outlookOption_);
    auto* step1 = new QVBoxLayout(contactFrame_);
    step1->setContentsMargins(0, 0, 0, 0);
    step1->addLayout(fileRow);
    step1->addWidget(format);
    step1->addStretch(1);

    // Step 2: the contacts found.
    contactList_->setObjectName(QStringLiteral("contactList"));
    contactList_->setColumnCount(3);
    contactList_->setHeaderLabels({tr("Email Address"), tr("First Name"), tr("Last Name")});
    contactList_->setRootIsDecorated(false);
    contactList_->setUniformRowHeights(true);
    contactList_->setColumnWidth(0, 170);
    auto* selectAll = newButton(tr("Select All"), "selectAll", importFrame_);
    auto* deselectAll = newButton(tr("Deselect All"), "deselectAll", importFrame_);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(selectAll);
    listButtons->addWidget(deselectAll);
    listButtons->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(contactList_, 1);
    listRow->addLayout(listButtons);
    auto* hint = new QLabel(
        tr("The contacts checked above will be imported into the contact list"), importFrame_);
    hint->setAlignment(Qt::AlignCenter);
    auto* step2 = new QVBoxLayout(importFrame_);
    step2->setContentsMargins(0, 0, 0, 0);
    step2->addLayout(listRow, 1);
    step2->addWidget(hint);

    Label3_->setAlignment(Qt::AlignCenter);
    // addWidget makes the stack the parent of each page. importCmd_Click and importFile find the
    // stack through parentWidget(), so putting a page inside another widget would make their casts
    // return null.
    auto* steps = new QStackedWidget(this);
    steps->setObjectName(QStringLiteral("steps"));
    steps->addWidget(contactFrame_);
    steps->addWidget(Label3_);
    steps->addWidget(importFrame_);

    okCmd_->setVisible(false);
    importCmd_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(importCmd_);
    buttons->addWidget(okCmd_);
    buttons->addWidget(cancelCmd_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(steps, 1);
    layout->addLayout(buttons);
    resize(475, 170);

    connect(selectFile, &QPushButton::clicked, this, &HVImportContacts::selectFile_Click);
    connect(importCmd_, &QPushButton::clicked, this, &HVImportContacts::importCmd_Click);
    connect(selectAll, &QPushButton::clicked, this, &HVImportContacts::selectAll_Click);
    connect(deselectAll, &QPushButton::clicked, this, &HVImportContacts::deselectAll_Click);
    connect(okCmd_, &QPushButton::clicked, this, &HVImportContacts::okCmd_Click);
    connect(cancelCmd_, &QPushButton::clicked, this, &HVImportContacts::cancelCmd_Click);
}

// Reads the text in one pass with two states, inside and outside a quoted field. For a,"b,c" it
// stores "a" at the first comma, adds the second comma to the field because quoted is set, and
// stores "b,c" at the end.
bool HVImportContacts::ParseCsv(const QString& text, QList<QStringList>* records, QList<int>* lines)
{
    records->clear();
    if (lines)
        lines->clear();
    QStringList record;
    QString field;
    bool quoted = false;      // inside a quoted field
    bool fieldOpen = false;   // something of the current record has been read
    int line = 1;             // of the character at i
    int recordLine = 1;       // where the current record started
    int quoteLine = 1;        // where the open quoted field started
    // A CR LF counts once, at its CR.
    const auto isBreak = [&text](qsizetype at) {
        return text.at(at) == QLatin1Char('\r')
            || (text.at(at) == QLatin1Char('\n') && (at == 0 || text.at(at - 1) != QLatin1Char('\r')));
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Taken before the line count moves on, so a blank line's record gets its own number and
        // not the next one.
        if (!fieldOpen && record.isEmpty() && field.isEmpty())
            recordLine = line;
        // Counted before the quoted branch, because line breaks inside quoted fields also move the
        // file's line number. There both characters of a CR LF pass through this loop, so the LF
        // must not count again.
        if (isBreak(i))
            ++line;
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                // Skips the second quote of the pair, which would otherwise close the field:
                // "a""b" gives a"b.
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // A quote opens a quoted field only while the field is still empty; in a"b it is an
        // ordinary character. fieldOpen is set so that a lone "" at the end of the text still
        // makes a record.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldOpen = true;
            quoteLine = line;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldOpen = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Without this skip the LF would end a second, empty record after each CR LF.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            record << field;
            records->append(record);
            if (lines)
                lines->append(recordLine);
            record.clear();
            field.clear();
            fieldOpen = false;
        } else {
            field += c;
            fieldOpen = true;
        }
    }
    // The unfinished record is not stored, so lines ends up one entry longer than records, and
    // ReadContacts finds the opening quote's line in lines.last().
    if (quoted) {
        if (lines)
            lines->append(quoteLine);
        return false;
    }
    // Stores a last record that has no line break after it. Text that ends in a line break adds
    // nothing here, while "a," gives two fields, the second empty.
    if (fieldOpen) {
        record << field;
        records->append(record);
        if (lines)
            lines->append(recordLine);
    }
    return true;
}

bool HVImportContacts::ReadContacts(const QString& text, ContactList* found, QString* error)
{
    found->clear();
    QString ignored;
    // Binding to a local string when the caller passes no error lets the code below set the reason
    // without null checks.
    QString& why = error ? *error : ignored;
    why.clear();
    QList<QStringList> records;
    QList<int> lines;
    if (!ParseCsv(text, &records, &lines)) {
        why = QStringLiteral("line %1: a quoted field is not closed").arg(lines.last());
        return false;
    }
    // Only text without a single character gets here, since a lone line break already makes a
    // record of one empty field.
    if (records.isEmpty()) {
        why = QStringLiteral("the file is empty");
        return false;
    }
    int emailAt = -1, firstAt = -1, lastAt = -1, nameAt = -1;
    const QStringList& header = records.first();
    for (int i = 0; i < header.size(); ++i) {
        // Names are compared exactly; a repeated name counts at its last place.
        if (header[i] == kEmailHeader)
            emailAt = i;
        else if (header[i] == kFirstNameHeader)
            firstAt = i;
        else if (header[i] == kLastNameHeader)
            lastAt = i;
        else if (header[i] == kNameHeader)
            nameAt = i;
    }
    // Without an address column the call succeeds with found empty.
    if (emailAt < 0)
        return true;
    // The highest index read besides the address. With First Name at 1 and Last Name at 2 it is 2,
    // so a record of two fields is reported as holding 2 of 3. It is -1 when none of these columns
    // exists, and the length check then passes.
    const int needed = std::max({firstAt, lastAt, nameAt});
    // Starts after the header. The index r also serves lines, which has one entry per record.
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& fields = records[r];
        // Must come before the length checks: with the address in the first column, a blank line
        // would otherwise become a contact with an empty address.
        if (fields.size() == 1 && fields.first().isEmpty())
            continue;  // an empty line
        if (fields.size() <= emailAt)
            continue;  // a record without an address
        if (fields.size() <= needed) {
            why = QStringLiteral("line %1 holds %2 of the %3 fields that the columns of the first line need")
                      .arg(lines.at(r))
                      .arg(fields.size())
                      .arg(needed + 1);
            return false;
        }
        Contact contact;
        contact.email = fields[emailAt];
        if (firstAt >= 0)
            contact.firstName = fields[firstAt];
        if (lastAt >= 0)
            contact.lastName = fields[lastAt];
        // Name is only a fallback for when both name parts are empty. "Ann Marie Lee" gives "Ann"
        // and "Lee", dropping the middle; a single word leaves both parts empty.
        if (contact.firstName.isEmpty() && contact.lastName.isEmpty() && nameAt >= 0
            && !fields[nameAt].isEmpty()) {
            const QStringList parts = fields[nameAt].split(QLatin1Char(' '));
            if (parts.size() >= 2) {
                contact.firstName = parts.first();
                contact.lastName = parts.last();
            }
        }
        found->append(contact);
    }
    return true;
}

void HVImportContacts::selectFile_Click()
{
    fileName_->setText(Module1::ShowOpenDialog(
        this, QStringLiteral("Import File"), QStringLiteral(".csv"),
        QStringLiteral("Comma Separated Values (.csv)|*.csv|Text File (.txt)|*.txt|All (*.*)|*.*|"),
        QString()));
}

void HVImportContacts::importCmd_Click()
{
    auto* steps = qobject_cast<QStackedWidget*>(contactFrame_->parentWidget());
    steps->setCurrentWidget(Label3_);
    // Disabled before the pump, so a second click handled there cannot start another import. It
    // needs no enabling later: importFile either hides the button or closes the dialog.
    importCmd_->setEnabled(false);
    // The "reading" page shows before the file is read.
    waiting::pump();
    importFile();
}

void HVImportContacts::importFile()
{
    // Both formats are comma-separated values with the same column names;
    // Outlook quotes every field, which the reader takes off.
    // A device such as /dev/zero would be read without end: only regular files are read.
    const QString path = fileName_->text();
    QFile file;
    // An empty reason stands for success throughout this method, and each later step runs only
    // while it is empty.
    QString why = openReadable(file, path);
    ContactList found;
    if (why.isEmpty()) {
        QString text;
        if (!decodeExport(file.readAll(), &text)) {
            why = QStringLiteral("%1 is not text: it holds NUL characters (UTF-16 without a byte order mark?)")
                      .arg(QDir::toNativeSeparators(path));
        } else if (!ReadContacts(text, &found, &why)) {
            // Both values are filled in by one call, so a "%2" inside the path is not taken for a
            // place to fill.
            why = QStringLiteral("%1, %2.").arg(QDir::toNativeSeparators(path), why);
        }
    }
    if (!why.isEmpty()) {
        Prompter::instance().message(this, tr("Import Failed: %1").arg(why), windowTitle(), QMessageBox::Ok,
                                     Prompter::Icon::Warning);
        reject();
        return;
    }
    contactList_->clear();
    for (const Contact& contact : found) {
        auto* item = new QTreeWidgetItem(contactList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setText(0, contact.email);
        item->setText(1, contact.firstName);
        item->setText(2, contact.lastName);
        item->setCheckState(0, Qt::Checked);
    }
    qobject_cast<QStackedWidget*>(importFrame_->parentWidget())->setCurrentWidget(importFrame_);
    importCmd_->setVisible(false);
    okCmd_->setVisible(true);
    // Import is hidden by now, so Enter has to move to OK.
    okCmd_->setDefault(true);
}

void HVImportContacts::selectAll_Click()
{
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i)
        contactList_->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void HVImportContacts::deselectAll_Click()
{
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i)
        contactList_->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

// Rebuilds contacts from the rows' texts and the tick in column 0, the same tick the two select
// commands set. The results are complete before accept() ends the modal loop, after which the
// caller reads them.
void HVImportContacts::okCmd_Click()
{
    contacts.clear();
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = contactList_->topLevelItem(i);
        // The address is column 0 in the list but goes last in the braces, after first and last
        // name.
        if (item->checkState(0) == Qt::Checked)
            contacts.append({item->text(1), item->text(2), item->text(0)});
    }
    confirmed = true;
    accept();
}

void HVImportContacts::cancelCmd_Click()
{
    reject();
}
