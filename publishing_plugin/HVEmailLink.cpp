/*
 * Mails a personal invitation with a link to a presentation to the ticked contacts of a list kept
 * on disk. Init must come before the window is shown, because the first show loads contacts and
 * message template through Form_Load. The list widget is the working copy: saving, preview and
 * sending read their rows from it. messageFor fills in the template for both the preview and the
 * mails, so the two follow the same rules. filling_ marks row changes made by the code itself, and
 * sending_ keeps the window open during a run.
 */
#include "HVEmailLink.h"

#include "HVImportContacts.h"
#include "HVService.h"
#include "PluginModule1.h"
#include "PluginSettingsFile.h"
#include "Prompter.h"
#include "ReadableFile.h"
#include "SafeFile.h"
#include "Wait.h"
#include "XmlTextHelpers.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <pugixml.hpp>

namespace {

// Both names are relative to appPath_: the contact list stands directly in that folder and is
// shared by all presentations, while the templates go into the subfolder, named after the title.
const QString kEmailFolder = QStringLiteral("email");
const QString kContactsFile = QStringLiteral("contacts.xml");
// The name the preview greets when the list is empty.
const QString kSampleFirstName = QStringLiteral("Jane");
const QString kSampleLastName = QStringLiteral("Doe");
// The stored text of a row's name cell, to tell a real change of a name from
// a repaint or a tick.
constexpr int kSavedTextRole = Qt::UserRole + 1;
// Template file names are kept well below the file systems' 255 bytes.
constexpr int kMaxFileNameBytes = 200;

// Text made safe to stand in HTML text and in attribute values quoted either way.
QString htmlEscaped(const QString& text)
{
    // toHtmlEscaped leaves the apostrophe alone, yet the default template quotes its HREF with
    // apostrophes. The replacement has to come second: done first, the "&" of "&#39;" would itself
    // be escaped. "O'Neil" becomes "O&#39;Neil".
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QPushButton* newButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the subject
    // line could press one of them.
    button->setAutoDefault(false);
    return button;
}

QPlainTextEdit* newBodyBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

}  // namespace

// The default way to show the window: exec() blocks until it is closed.
HVEmailLink::ShowWindow HVEmailLink::defaultShow()
{
    return [](HVEmailLink& window) { window.exec(); };
}

HVEmailLink::HVEmailLink(QWidget* parent)
    : QDialog(parent),
      showImport_([](HVImportContacts& window) { window.exec(); }),
      Frame1_(new QGroupBox(tr("Contact List"), this)),
      contactList_(new QTreeWidget(Frame1_)),
      newContact_(newButton(tr("New"), "newContact", Frame1_)),
      deleteContact_(newButton(tr("Delete"), "deleteContact", Frame1_)),
      importContacts_(newButton(tr("Import"), "importContacts", Frame1_)),
      selectAll_(newButton(tr("Select All"), "selectAll", Frame1_)),
      deselectAll_(newButton(tr("Deselect All"), "deselectAll", Frame1_)),
      Frame2_(new QGroupBox(tr("Email Message"), this)),
      subjectTxt_(new QLineEdit(Frame2_)),
      emailTxt_(newBodyBox("emailTxt", Frame2_)),
      previewTxt_(newBodyBox("previewTxt", Frame2_)),
      editCheck_(new QCheckBox(tr("Edit"), Frame2_)),
      sendProgress_(new QProgressBar(this)),
      sendCmd_(newButton(tr("Send"), "sendCmd", this)),
      cancelCmd_(newButton(tr("Close"), "cancelCmd", this))
{
    setObjectName(QStringLiteral("HVEmailLink"));
    setWindowTitle(tr("Email Presentation"));

    contactList_->setObjectName(QStringLiteral("contactList"));
    contactList_->setColumnCount(3);
    contactList_->setHeaderLabels({tr("Email Address"), tr("First Name"), tr("Last Name")});
    contactList_->setRootIsDecorated(false);
    contactList_->setUniformRowHeights(true);
    // Selection and ticks are separate: the selected rows are what Delete removes, the ticked rows
    // are what Send mails to.
    contactList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    contactList_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                  | QAbstractItemView::SelectedClicked);
    // Sorting is not switched on in the widget, so the header must be made clickable by hand for
    // contactList_ColumnClick. New rows therefore stay at the end instead of jumping to a sorted
    // place.
    contactList_->header()->setSectionsClickable(true);
    contactList_->header()->setSortIndicatorShown(false);
    contactList_->setColumnWidth(EmailColumn, 170);
    contactList_->setColumnWidth(FirstNameColumn, 100);
    contactList_->setMinimumSize(377, 233);

    subjectTxt_->setObjectName(QStringLiteral("subjectTxt"));
    previewTxt_->setReadOnly(true);
    editCheck_->setObjectName(QStringLiteral("editCheck"));
    sendProgress_->setObjectName(QStringLiteral("sendProgress"));
    sendProgress_->setVisible(false);

    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(newContact_);
    listButtons->addWidget(deleteContact_);
    listButtons->addWidget(importContacts_);
    listButtons->addSpacing(8);
    listButtons->addWidget(selectAll_);
    listButtons->addWidget(deselectAll_);
    listButtons->addStretch(1);
    auto* frame1Layout = new QHBoxLayout(Frame1_);
    frame1Layout->addWidget(contactList_, 1);
    frame1Layout->addLayout(listButtons);

    // The preview lies over the template box; "Edit" uncovers the template.
    auto* body = new QStackedWidget(Frame2_);
    body->setObjectName(QStringLiteral("bodyStack"));
    body->addWidget(previewTxt_);
    body->addWidget(emailTxt_);
    body->setMinimumSize(297, 193);
    auto* subjectLabel = new QLabel(tr("Subject:"), Frame2_);
    subjectLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bodyLabel = new QLabel(tr("Body:"), Frame2_);
    bodyLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* frame2Layout = new QGridLayout(Frame2_);
    frame2Layout->addWidget(subjectLabel, 0, 0);
    frame2Layout->addWidget(subjectTxt_, 0, 1);
    frame2Layout->addWidget(bodyLabel, 1, 0);
    frame2Layout->addWidget(body, 1, 1);
    frame2Layout->addWidget(editCheck_, 2, 1, Qt::AlignRight);
    frame2Layout->setRowStretch(1, 1);

    auto* frames = new QHBoxLayout;
    frames->addWidget(Frame1_, 4);
    frames->addWidget(Frame2_, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(sendProgress_, 1);
    bottom->addStretch(0);
    bottom->addWidget(sendCmd_);
    bottom->addWidget(cancelCmd_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames, 1);
    layout->addLayout(bottom);
    resize(884, 323);

    connect(newContact_, &QPushButton::clicked, this, &HVEmailLink::newContact_Click);
    connect(deleteContact_, &QPushButton::clicked, this, &HVEmailLink::deleteContact_Click);
    connect(importContacts_, &QPushButton::clicked, this, &HVEmailLink::importContacts_Click);
    connect(selectAll_, &QPushButton::clicked, this, &HVEmailLink::selectAll_Click);
    connect(deselectAll_, &QPushButton::clicked, this, &HVEmailLink::deselectAll_Click);
    // clicked comes from the user only; a setChecked call in code would not switch between preview
    // and template.
    connect(editCheck_, &QCheckBox::clicked, this, &HVEmailLink::editCheck_Click);
    connect(sendCmd_, &QPushButton::clicked, this, &HVEmailLink::sendCmd_Click);
    connect(cancelCmd_, &QPushButton::clicked, this, &HVEmailLink::cancelCmd_Click);
    connect(contactList_->header(), &QHeaderView::sectionClicked, this,
            &HVEmailLink::contactList_ColumnClick);
    // itemChanged also fires for changes made in code, such as text, tick and colour, which is why
    // the handler tests filling_ and the column.
    connect(contactList_, &QTreeWidget::itemChanged, this, &HVEmailLink::contactList_ItemChanged);
    connect(contactList_, &QTreeWidget::itemClicked, this, &HVEmailLink::contactList_ItemClicked);
}

HVEmailLink::~HVEmailLink() = default;

// Stores what later steps read: appPath_ and title_ give the file paths, presenter_ ends the
// default template and link_ is the base of each recipient's link. hvs may be null; each mail then
// counts as failed.
void HVEmailLink::Init(HVService* hvs, const QString& link, const QString& appPath,
                       const QString& title, const QString& presenter)
{
    hvs_ = hvs;
    link_ = link;
    appPath_ = appPath;
    title_ = title;
    presenter_ = presenter;
    // A folder that cannot be made shows when the template is written.
    QDir(appPath_).mkpath(kEmailFolder);
}

// Replaces the exec() call that importContacts_Click uses to run the import window. The
// replacement must return only when the window's confirmed and contacts are final, as they are
// read straight afterwards.
void HVEmailLink::setShowImport(ShowImport show)
{
    showImport_ = std::move(show);
}

void HVEmailLink::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. With loaded_ the files are read on the first real show only, so showing the window
    // again does not overwrite edits.
    if (!event->spontaneous() && !loaded_)
        Form_Load();
}

void HVEmailLink::reject()
{
    // The close box does nothing while mails are going out.
    if (sending_)
        return;
    // Escape, the close box and the Close button all end up here, so the test above covers every
    // one of them.
    QDialog::reject();
}

QString HVEmailLink::contactsPath() const
{
    return QDir(appPath_).filePath(kContactsFile);
}

QString HVEmailLink::templatePath() const
{
    // The title without path separators, dots or other punctuation, so that
    // the file stays inside the "email" folder whatever the title holds.
    QString name = title_;
    MakeSafeName(name);
    name = name.trimmed();
    // The limit counts UTF-8 bytes, not characters: a title of 150 "é" takes 300 bytes and is cut
    // to 100 characters. The ".txt" added below brings the longest name to 204 bytes.
    while (name.toUtf8().size() > kMaxFileNameBytes)
        name.chop(1);
    // A title with nothing usable left would otherwise give a file named just ".txt".
    if (name.isEmpty())
        name = QStringLiteral("presentation");
    return QDir(QDir(appPath_).filePath(kEmailFolder)).filePath(name + QStringLiteral(".txt"));
}

QString HVEmailLink::defaultTemplate() const
{
    // The text keeps its placeholders, which messageFor fills in for each recipient. The
    // presenter's name is ordinary template text after the last blank line, so the user can edit
    // it like the rest.
    return QStringLiteral("Hi [First Name],\n\n"
                          "I would like to invite you to view my <A HREF='[URL]'>[Presentation "
                          "Name]</A> webcast/podcast. You can access the presentation at [URL]\n\n")
           + presenter_;
}

QString HVEmailLink::linkFor(const QString& address) const
{
    QUrl url(link_);
    // The query is a separate copy, so it has to be put back with setQuery. Items already in the
    // link stay: "id=5" becomes "id=5&email=..." with the address at the end.
    QUrlQuery query(url);
    // Encoded here, so that a "+" in an address does not read as a blank; an
    // empty address still gives "email=".
    QString value = QString::fromLatin1(QUrl::toPercentEncoding(address));
    // QUrlQuery writes a null value as the bare key, without the equals sign, but an empty one
    // with it.
    if (value.isNull())
        value = QStringLiteral("");
    query.addQueryItem(QStringLiteral("email"), value);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Fills in the template for one recipient. The inserted values are HTML-escaped, the template
// itself is not, so tags typed by the user still work as markup. In "Hi [First Name]," the match
// runs from 3 to 15: "Hi " is copied, then the escaped name, then the rest from 15 on. Bracketed
// text outside the four known names, such as "[Date]", stays as it is; case matters.
QString HVEmailLink::messageFor(const QString& templateText, const Contact& recipient) const
{
    // One pass over the template: a value that holds a placeholder is not
    // read again.
    static const QRegularExpression placeholder(
        QStringLiteral("\\[(First Name|Last Name|Presentation Name|URL)\\]"));
    QString message;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(templateText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        message += QStringView(templateText).mid(from, match.capturedStart() - from);
        const QStringView name = match.capturedView(1);
        QString value;
        if (name == QLatin1String("First Name"))
            value = recipient.firstName;
        else if (name == QLatin1String("Last Name"))
            value = recipient.lastName;
        else if (name == QLatin1String("Presentation Name"))
            value = title_;
        else
            value = linkFor(recipient.email);
        // The link is escaped too, so an "&" between its query items becomes "&amp;", as an HREF
        // value needs.
        message += htmlEscaped(value);
        from = match.capturedEnd();
    }
    message += QStringView(templateText).mid(from);
    return message;
}

// The order matters: the preview is made from the first contact and the template, so both must be
// loaded before it. The subject starts as the title each time; it is not saved with the template.
void HVEmailLink::Form_Load()
{
    loaded_ = true;
    loadContacts();
    subjectTxt_->setText(title_);
    loadTemplate();
    UpdatePreview();
}

void HVEmailLink::loadContacts()
{
    pugi::xml_document document;
    if (!PluginSettingsFile::parse(contactsPath(), document))
        return;  // no list yet, or one that cannot be read: start empty
    // Cleared only after the file has parsed, so a failed read leaves the rows as they were.
    contactList_->clear();
    for (pugi::xml_node contact : document.child("CONTACTS").children("CONTACT")) {
        Contact row;
        row.email = Module1::NodeTextOr(contact.child("EMAIL"), QString()).toString();
        row.firstName = Module1::NodeTextOr(contact.child("FIRSTNAME"), QString()).toString();
        row.lastName = Module1::NodeTextOr(contact.child("LASTNAME"), QString()).toString();
        // Only the exact text "True", as SaveContacts writes it, ticks the row; a contact without
        // the attribute comes in unticked.
        addRow(row, Module1::GetAttributeOr(contact, QStringLiteral("checked"),
                                            QStringLiteral("false"))
                        == QLatin1String("True"));
    }
}

void HVEmailLink::loadTemplate()
{
    QFile file;
    QString text;
    // openReadable gives back an empty string when the file is open; otherwise text stays empty
    // and the default template is used below.
    if (openReadable(file, templatePath()).isEmpty())
        text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An empty file counts as no template, so a message saved blank comes back as the default text
    // on the next load.
    if (text.isEmpty())
        text = defaultTemplate();
    emailTxt_->setPlainText(text);
}

// Saves the template as typed, with its placeholders. A failure is told to the user here;
// sendCmd_Click does not look at the result and goes on with the mails.
bool HVEmailLink::writeTemplate()
{
    const QString path = templatePath();
    // The folder is made again because the attempt in Init goes unchecked and the folder may have
    // gone since.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString reason;
    if (!SafeFile::writeWhole(path, emailTxt_->toPlainText().toUtf8(), &reason)) {
        tell(tr("The message could not be saved to %1: %2").arg(path, reason), true);
        return false;
    }
    return true;
}

// Appends one row; the item adds itself to the list through its constructor. Every set call here
// can raise itemChanged, and filling_ keeps the handler from saving a half-filled row. The flag is
// cleared at the end, not restored, so do not call this while a caller still relies on it.
void HVEmailLink::addRow(const Contact& contact, bool checked)
{
    filling_ = true;
    auto* item = new QTreeWidgetItem(contactList_);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setText(EmailColumn, contact.email);
    item->setText(FirstNameColumn, contact.firstName);
    item->setText(LastNameColumn, contact.lastName);
    // Starting values for the comparison in contactList_ItemChanged; without them the first later
    // signal for a name cell would look like an edit and cause a save.
    item->setData(FirstNameColumn, kSavedTextRole, contact.firstName);
    item->setData(LastNameColumn, kSavedTextRole, contact.lastName);
    item->setCheckState(EmailColumn, checked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
}

QList<HVEmailLink::Row> HVEmailLink::rows() const
{
    QList<Row> list;
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = contactList_->topLevelItem(i);
        Row row;
        row.contact.email = item->text(EmailColumn);
        row.contact.firstName = item->text(FirstNameColumn);
        row.contact.lastName = item->text(LastNameColumn);
        row.checked = item->checkState(EmailColumn) == Qt::Checked;
        // The red text set by sendCmd_Click is the only record of a failed mail; it is neither
        // saved nor kept beyond the next run. The colour here must match the one used there.
        row.failed = item->foreground(EmailColumn).color() == QColor(255, 0, 0)
                     && item->foreground(EmailColumn).style() != Qt::NoBrush;
        list << row;
    }
    return list;
}

// Rewrites the whole file from the list, in the order shown, so a sort by column becomes lasting
// with the next save. An empty list gives a file with just the root element. Returns false, after
// telling the user, when the write fails.
bool HVEmailLink::SaveContacts()
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CONTACTS");
    for (const Row& row : rows()) {
        pugi::xml_node contact = root.append_child("CONTACT");
        contact.append_attribute("checked") = row.checked ? "True" : "False";
        AppendText(contact.append_child("EMAIL"), row.contact.email);
        AppendText(contact.append_child("FIRSTNAME"), row.contact.firstName);
        AppendText(contact.append_child("LASTNAME"), row.contact.lastName);
    }
    const QString path = contactsPath();
    QString reason;
    if (!SafeFile::writeWhole(
            path, XmlBytes(document, pugi::format_indent | pugi::format_attribute_single_quote, "\t"),
            &reason)) {
        tell(tr("The contact list could not be saved to %1: %2").arg(path, reason), true);
        return false;
    }
    return true;
}

void HVEmailLink::UpdatePreview()
{
    // The sample person has no address, so the previewed link ends in "email=". Once there is a
    // row, the first one is used, ticked or not.
    Contact sample{kSampleFirstName, kSampleLastName, QString()};
    if (const QTreeWidgetItem* first = contactList_->topLevelItem(0))
        sample = {first->text(FirstNameColumn), first->text(LastNameColumn),
                  first->text(EmailColumn)};
    // Set as plain text, so the preview shows the tags and escaped characters of the message
    // rather than the formatted mail. Line breaks appear as typed; they become <BR> only on
    // sending.
    previewTxt_->setPlainText(messageFor(emailTxt_->toPlainText(), sample));
    // QStackedWidget takes over as parent of the pages added to it, so the parent of the box is
    // the stack, not Frame2_.
    if (auto* body = qobject_cast<QStackedWidget*>(previewTxt_->parentWidget()))
        body->setCurrentWidget(previewTxt_);
}

void HVEmailLink::editCheck_Click()
{
    // Ticking uncovers the template; unticking builds the preview afresh from the text as edited,
    // which is not written to disk until Send.
    if (editCheck_->isChecked()) {
        if (auto* body = qobject_cast<QStackedWidget*>(emailTxt_->parentWidget()))
            body->setCurrentWidget(emailTxt_);
        emailTxt_->setFocus();
    } else {
        UpdatePreview();
    }
}

void HVEmailLink::newContact_Click()
{
    addRow({QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("New Email")},
           false);
    // addRow appends, so the new row is the last one. Its address cell is opened at once for the
    // user to type over the filler text.
    QTreeWidgetItem* item = contactList_->topLevelItem(contactList_->topLevelItemCount() - 1);
    contactList_->clearSelection();
    contactList_->setCurrentItem(item, EmailColumn);
    contactList_->setFocus();
    contactList_->editItem(item, EmailColumn);
}

void HVEmailLink::deleteContact_Click()
{
    if (Prompter::instance().message(
            this, tr("Are you sure you want to delete the selected contacts from your contact list?"),
            windowTitle(), QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question)
        != QMessageBox::Yes)
        return;
    // Goes from the end so that removing a row does not shift those still to be visited.
    // takeTopLevelItem hands the item over to the caller, hence the delete.
    for (int i = contactList_->topLevelItemCount() - 1; i >= 0; --i)
        if (contactList_->topLevelItem(i)->isSelected())
            delete contactList_->takeTopLevelItem(i);
    SaveContacts();
}

void HVEmailLink::importContacts_Click()
{
    HVImportContacts import(this);
    showImport_(import);
    // Imported contacts are added unticked, so they get no mail until the user ticks them. They
    // are read only after the import window has been confirmed.
    if (import.confirmed)
        for (const Contact& contact : import.contacts)
            addRow(contact, false);
    import.contacts.clear();
    SaveContacts();
}

void HVEmailLink::selectAll_Click()
{
    // Each tick raises itemChanged for the address column, which the handler ignores, so a long
    // list does not cause a save per row. The ticks reach the file with the next save.
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i)
        contactList_->topLevelItem(i)->setCheckState(EmailColumn, Qt::Checked);
}

void HVEmailLink::deselectAll_Click()
{
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i)
        contactList_->topLevelItem(i)->setCheckState(EmailColumn, Qt::Unchecked);
}

void HVEmailLink::contactList_ColumnClick(int column)
{
    // One direction is shared by all columns and flips with each click, also when another column
    // is clicked. The sort is done once; rows added or edited later are not moved.
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    contactList_->sortItems(column, sortOrder_);
    contactList_->header()->setSortIndicatorShown(true);
    contactList_->header()->setSortIndicator(column, sortOrder_);
}

void HVEmailLink::contactList_ItemClicked(QTreeWidgetItem* item, int column)
{
    // A click on a name opens its editor at once; the address opens on a
    // second click, a double click or F2.
    if (item && (column == FirstNameColumn || column == LastNameColumn))
        contactList_->editItem(item, column);
}

void HVEmailLink::contactList_ItemChanged(QTreeWidgetItem* item, int column)
{
    // A changed name is written at once; addresses, ticks and new rows go
    // with the next save.
    if (filling_ || (column != FirstNameColumn && column != LastNameColumn))
        return;
    const QString text = item->text(column);
    // itemChanged also fires when only the look of a cell changes. Changing "Jane" to "Janet"
    // differs from the stored text and saves; a new colour leaves the text equal and stops here.
    if (text == item->data(column, kSavedTextRole).toString())
        return;
    // setData raises itemChanged again; the flag turns that nested call away.
    filling_ = true;
    item->setData(column, kSavedTextRole, text);
    filling_ = false;
    SaveContacts();
}

// While on, Send and Close are disabled and reject does nothing. Every way out of sendCmd_Click
// must switch it off again, or the window could no longer be closed.
void HVEmailLink::setSending(bool sending)
{
    sending_ = sending;
    sendCmd_->setEnabled(!sending);
    cancelCmd_->setEnabled(!sending);
}

// Saves list and template, gathers the ticked rows, then mails them one by one. A failed mail
// marks its row and the run carries on with the next. Contacts and template are saved even if it
// turns out that nobody is ticked.
void HVEmailLink::sendCmd_Click()
{
    setSending(true);
    SaveContacts();
    writeTemplate();

    // Read once before the loop, like the subject, so that all recipients of a run get the same
    // wording.
    const QString templateText = emailTxt_->toPlainText();
    QList<QTreeWidgetItem*> recipients;
    filling_ = true;
    for (int i = 0; i < contactList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = contactList_->topLevelItem(i);
        for (int c = 0; c < contactList_->columnCount(); ++c)
            item->setForeground(c, QBrush());
        item->setSelected(false);
        if (item->checkState(EmailColumn) == Qt::Checked)
            recipients << item;
    }
    filling_ = false;
    waiting::pump();

    if (recipients.isEmpty()) {
        tell(tr("You have not selected any recipients for this email"));
        setSending(false);
        return;
    }

    sendProgress_->setRange(0, int(recipients.size()));
    sendProgress_->setValue(0);
    sendProgress_->setVisible(true);
    int sent = 0;
    const QString subject = subjectTxt_->text();
    // The two-character break comes first in the pattern, so "\r\n" gives one <BR> and not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (QTreeWidgetItem* item : recipients) {
        const Contact recipient{item->text(FirstNameColumn), item->text(LastNameColumn),
                                item->text(EmailColumn)};
        QString message = messageFor(templateText, recipient);
        // Done after the placeholders are filled, since messageFor would escape a <BR> inside a
        // value. A blank line, "\n\n", becomes "<BR><BR>".
        message.replace(lineBreak, QStringLiteral("<BR>"));
        // With no service the test stops before the call, and the recipient is treated like any
        // other failure.
        if (hvs_ && hvs_->sendEmail(recipient.email, subject, message)) {
            ++sent;
        } else {
            filling_ = true;
            for (int c = 0; c < contactList_->columnCount(); ++c)
                item->setForeground(c, QColor(255, 0, 0));
            filling_ = false;
        }
        // Counts attempts, not successes, so the bar reaches its end even when mails fail.
        sendProgress_->setValue(sendProgress_->value() + 1);
    }
    sendProgress_->setVisible(false);

    QString result = tr("%1 out of %2 emails sent.").arg(sent).arg(recipients.size());
    // With 3 recipients and 1 failure the text reads "2 out of 3 emails sent. Failed contacts are
    // marked in red."
    if (sent != recipients.size())
        result += tr(" Failed contacts are marked in red.");
    tell(result);
    setSending(false);
}

void HVEmailLink::cancelCmd_Click()
{
    reject();
}

// Shows a message under the window's own title. Failed saves pass warning as true; the notes about
// sending use the information icon.
void HVEmailLink::tell(const QString& text, bool warning)
{
    Prompter::instance().message(this, text, windowTitle(), QMessageBox::Ok,
                                 warning ? Prompter::Icon::Warning : Prompter::Icon::Information);
}
