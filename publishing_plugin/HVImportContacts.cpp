#include "HVImportContacts.h"

#include "PluginModule1.h"
#include "Prompter.h"

#include <QApplication>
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

namespace {

const QString kEmailHeader = QStringLiteral("E-mail Address");
const QString kFirstNameHeader = QStringLiteral("First Name");
const QString kLastNameHeader = QStringLiteral("Last Name");
const QString kNameHeader = QStringLiteral("Name");

QPushButton* newButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The file's text: UTF-8 (a byte order mark is dropped), or Latin-1 when the
// bytes are not UTF-8, as older exports are.
QString decodeExport(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

}  // namespace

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

bool HVImportContacts::ParseCsv(const QString& text, QList<QStringList>* records)
{
    records->clear();
    QStringList record;
    QString field;
    bool quoted = false;      // inside a quoted field
    bool fieldOpen = false;   // something of the current record has been read
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldOpen = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldOpen = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            record << field;
            records->append(record);
            record.clear();
            field.clear();
            fieldOpen = false;
        } else {
            field += c;
            fieldOpen = true;
        }
    }
    if (quoted)
        return false;
    if (fieldOpen) {
        record << field;
        records->append(record);
    }
    return true;
}

bool HVImportContacts::ReadContacts(const QString& text, ContactList* found)
{
    found->clear();
    QList<QStringList> records;
    if (!ParseCsv(text, &records) || records.isEmpty())
        return false;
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
    if (emailAt < 0)
        return true;
    const int needed = std::max({firstAt, lastAt, nameAt});
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& fields = records[r];
        if (fields.size() == 1 && fields.first().isEmpty())
            continue;  // an empty line
        if (fields.size() <= emailAt)
            continue;  // a record without an address
        if (fields.size() <= needed)
            return false;
        Contact contact;
        contact.email = fields[emailAt];
        if (firstAt >= 0)
            contact.firstName = fields[firstAt];
        if (lastAt >= 0)
            contact.lastName = fields[lastAt];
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
    importCmd_->setEnabled(false);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    importFile();
}

void HVImportContacts::importFile()
{
    // Both formats are comma-separated values with the same column names;
    // Outlook quotes every field, which the reader takes off.
    QFile file(fileName_->text());
    ContactList found;
    if (!file.open(QIODevice::ReadOnly) || !ReadContacts(decodeExport(file.readAll()), &found)) {
        Prompter::instance().message(this, tr("Import Failed"), windowTitle(), QMessageBox::Ok,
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

void HVImportContacts::okCmd_Click()
{
    contacts.clear();
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = contactList_->topLevelItem(i);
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
