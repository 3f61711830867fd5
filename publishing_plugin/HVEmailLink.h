#pragma once

// "Email Presentation": invites people to view a published presentation.
// Keeps the presenter's contact list in "contacts.xml" in the application
// folder and one message template per presentation in the application
// folder's "email" folder, shows the message as the first contact of the list
// will get it, and sends one mail per ticked contact through the service's
// sendEmail, one after the other. Each mail carries the presentation's link
// with the recipient's address as its query parameter "email"; the values
// put into the message are HTML-escaped.
//
// A caller creates it, calls Init and shows it modally:
//
//     HVEmailLink dialog(parent);
//     dialog.Init(hvs, link, appPath, title, presenter);
//     HVEmailLink::defaultShow()(dialog);   // exec(); tests pass their own
//
// The service object stays the caller's; only sendEmail is used.

#include "Contact.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class HVImportContacts;
class HVService;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class HVEmailLink : public QDialog {
    Q_OBJECT
public:
    // How a caller shows the window. The default runs exec(); tests replace
    // it to drive the window without a modal loop.
    using ShowWindow = std::function<void(HVEmailLink&)>;
    static ShowWindow defaultShow();
    // How the window shows the import window (default: exec()).
    using ShowImport = std::function<void(HVImportContacts&)>;

    // Columns of the contact list.
    enum Column { EmailColumn = 0, FirstNameColumn = 1, LastNameColumn = 2 };

    explicit HVEmailLink(QWidget* parent = nullptr);
    ~HVEmailLink() override;

    // Keeps the inputs and creates the "email" folder under appPath when it
    // is missing. Call before the window is shown.
    void Init(HVService* hvs, const QString& link, const QString& appPath, const QString& title,
              const QString& presenter);

    void setShowImport(ShowImport show);

    // Loads the list, the subject and the template and shows the preview.
    // Runs by itself when the window is first shown; tests may call it.
    void Form_Load();

    // The files the window reads and writes.
    QString contactsPath() const;
    QString templatePath() const;
    // The message as built for one recipient (line breaks kept).
    QString messageFor(const QString& templateText, const Contact& recipient) const;
    // The presentation's link with the address as its "email" parameter.
    QString linkFor(const QString& address) const;
    // The template used when there is no stored one.
    QString defaultTemplate() const;

    // The window's commands (the buttons call them; tests may too).
    void newContact_Click();
    void deleteContact_Click();
    void importContacts_Click();
    void selectAll_Click();
    void deselectAll_Click();
    void editCheck_Click();
    void sendCmd_Click();
    void cancelCmd_Click();
    // Sorts by the column; every call flips the one shared order.
    void contactList_ColumnClick(int column);

    // Writes the list to "contacts.xml"; false (after telling the user) when
    // it could not be written.
    bool SaveContacts();
    void UpdatePreview();

    // The list's rows, in list order.
    struct Row {
        Contact contact;
        bool checked = false;
        bool failed = false;  // shown in red after a failed send
    };
    QList<Row> rows() const;
    void addRow(const Contact& contact, bool checked);

    // The controls, for tests.
    QTreeWidget* contactList() const { return contactList_; }
    QLineEdit* subjectTxt() const { return subjectTxt_; }
    QPlainTextEdit* emailTxt() const { return emailTxt_; }
    QPlainTextEdit* previewTxt() const { return previewTxt_; }
    QCheckBox* editCheck() const { return editCheck_; }
    QProgressBar* sendProgress() const { return sendProgress_; }
    QPushButton* sendCmd() const { return sendCmd_; }
    QPushButton* cancelCmd() const { return cancelCmd_; }
    QPushButton* importButton() const { return importContacts_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void loadContacts();
    void loadTemplate();
    bool writeTemplate();
    void contactList_ItemChanged(QTreeWidgetItem* item, int column);
    void contactList_ItemClicked(QTreeWidgetItem* item, int column);
    void setSending(bool sending);
    void tell(const QString& text, bool warning = false);

    QPointer<HVService> hvs_;
    QString link_;
    QString appPath_;
    QString title_;
    QString presenter_;
    ShowImport showImport_;
    bool loaded_ = false;
    bool filling_ = false;
    bool sending_ = false;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;

    QGroupBox* Frame1_;
    QTreeWidget* contactList_;
    QPushButton* newContact_;
    QPushButton* deleteContact_;
    QPushButton* importContacts_;
    QPushButton* selectAll_;
    QPushButton* deselectAll_;
    QGroupBox* Frame2_;
    QLineEdit* subjectTxt_;
    QPlainTextEdit* emailTxt_;
    QPlainTextEdit* previewTxt_;
    QCheckBox* editCheck_;
    QProgressBar* sendProgress_;
    QPushButton* sendCmd_;
    QPushButton* cancelCmd_;
};
