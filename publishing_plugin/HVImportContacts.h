#pragma once

// "Import Contact List": reads a comma-separated contact export (Outlook
// Express or Outlook), lists the contacts it found, every row ticked, and
// hands the ticked ones back. The caller shows it modally, then reads
// `confirmed` and, when true, `contacts`.

#include "Contact.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QWidget;

class HVImportContacts : public QDialog {
    Q_OBJECT
public:
    explicit HVImportContacts(QWidget* parent = nullptr);

    // True only after OK.
    bool confirmed = false;
    // The ticked rows' contacts, in list order; filled by OK.
    ContactList contacts;

    // Records of comma-separated text: fields split at commas outside double
    // quotes, quoted fields may hold commas, line breaks and doubled quotes,
    // records end at CR LF, LF or CR. False (with the records read so far)
    // when a quoted field is not closed. `lines`, when given, receives the
    // line each record starts on (from 1), and after a field that is not
    // closed one line more: the one where that field starts.
    static bool ParseCsv(const QString& text, QList<QStringList>* records, QList<int>* lines = nullptr);
    // The contacts of a contact export: the columns "E-mail Address"
    // (required), "First Name", "Last Name" and "Name" (split into first and
    // last name when both are empty). False when the text is not readable,
    // with the reason, naming the line, in `error`.
    static bool ReadContacts(const QString& text, ContactList* found, QString* error = nullptr);

    void selectFile_Click();
    void importCmd_Click();
    void selectAll_Click();
    void deselectAll_Click();
    void okCmd_Click();
    void cancelCmd_Click();

    // The controls, for tests.
    QLineEdit* fileName() const { return fileName_; }
    QRadioButton* outlookExpressOption() const { return outlookExpressOption_; }
    QRadioButton* outlookOption() const { return outlookOption_; }
    QTreeWidget* contactList() const { return contactList_; }
    QPushButton* importCmd() const { return importCmd_; }
    QPushButton* okCmd() const { return okCmd_; }

private:
    void importFile();

    QWidget* contactFrame_;
    QLineEdit* fileName_;
    QRadioButton* outlookExpressOption_;
    QRadioButton* outlookOption_;
    QWidget* importFrame_;
    QTreeWidget* contactList_;
    QLabel* Label3_;
    QPushButton* importCmd_;
    QPushButton* okCmd_;
    QPushButton* cancelCmd_;
};
