#pragma once

// Every message box and file dialog of the suite goes through the prompter,
// so that tests can answer them without a screen.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

class Prompter {
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    virtual ~Prompter() = default;

    // A message box with the given buttons; returns the button pressed
    // (Cancel when it was closed with its close box and Cancel is offered).
    virtual QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                                const QString& title = {},
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                Icon icon = Icon::None) = 0;
    // File dialogs return the chosen path, or "" when cancelled. A filter may come in
    // either form that toQtFilter() reads; the Qt prompter converts it.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, const QString& defaultSuffix = {}) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, const QString& defaultSuffix = {}) = 0;
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& folder) = 0;
    // An open dialog that lets the user choose several files; returns their
    // full paths, or an empty list when cancelled. Without an override it
    // offers one file through openFile().
    virtual QStringList openFiles(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter);

    // The prompter in use; a Qt one unless a test installed another.
    static Prompter& instance();
    // Installs a prompter (tests); nullptr restores the Qt one. Returns the previous one.
    static std::unique_ptr<Prompter> install(std::unique_ptr<Prompter> prompter);

    // Converts a filter of the common-dialog form "Text (*.a)|*.a|All|*.*" to Qt's form;
    // a filter already in Qt's form ("Text (*.a);;All (*)") comes back as it is.
    static QString toQtFilter(const QString& filter);
};

// Shows real Qt dialogs.
class QtPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text, const QString& title,
                                        QMessageBox::StandardButtons buttons, Icon icon) override;
    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter, const QString& defaultSuffix) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter, const QString& defaultSuffix) override;
    QString chooseFolder(QWidget* parent, const QString& title, const QString& folder) override;
    QStringList openFiles(QWidget* parent, const QString& title, const QString& folder,
                          const QString& filter) override;
};
