/*
 * Keeps one current prompter, which callers reach through instance() and tests swap with
 * install(), and shows real dialogs when none was swapped in. A QtPrompter call turns the suite's
 * filter, suffix and empty folder into what Qt expects, runs the dialog modally and returns the
 * answer, with an empty path or list for a cancelled one. The current prompter is a static without
 * a lock, so install() must not run while another thread asks for it.
 */
#include "Prompter.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace {
std::unique_ptr<Prompter>& current()
{
    // Made on first use, so a call made while the program's other statics are still being set up
    // finds a prompter too.
    static std::unique_ptr<Prompter> prompter = std::make_unique<QtPrompter>();
    return prompter;
}

// The suffix a dialog adds to a typed name: callers pass "hvo", ".csv" or "*.*".
QString dialogSuffix(const QString& suffix)
{
    QString plain = suffix.trimmed();
    // "*.csv" loses its star, then its dot, and gives "csv"; "*.*" is stripped to nothing, which
    // means no suffix.
    while (plain.startsWith(QLatin1Char('*')) || plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    // A star still left, as in "csv;*.txt", marks a list of patterns, which cannot be added to a
    // name.
    return plain.contains(QLatin1Char('*')) ? QString() : plain;
}

// A file dialog of Qt's own kind, with the filter and suffix in Qt's form.
void prepare(QFileDialog& dialog, QFileDialog::AcceptMode mode, QFileDialog::FileMode files,
             const QString& filter, const QString& defaultSuffix)
{
    dialog.setAcceptMode(mode);
    dialog.setFileMode(files);
    const QString qtFilter = Prompter::toQtFilter(filter);
    if (!qtFilter.isEmpty())
        dialog.setNameFilter(qtFilter);
    const QString suffix = dialogSuffix(defaultSuffix);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
}

// Where a dialog opens: the folder asked for, else the user's home folder, as a dialog
// without a folder opens the user's documents elsewhere (never the program's working
// folder).
QString startFolder(const QString& folder)
{
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QMessageBox::Icon toQtIcon(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Critical: return QMessageBox::Critical;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

Prompter& Prompter::instance()
{
    return *current();
}

std::unique_ptr<Prompter> Prompter::install(std::unique_ptr<Prompter> prompter)
{
    // The move leaves the slot empty, and instance() dereferences it unchecked, so the next line
    // must fill it at once. The caller owns what is returned: references taken from instance()
    // earlier live only as long as it does.
    std::unique_ptr<Prompter> previous = std::move(current());
    current() = prompter ? std::move(prompter) : std::make_unique<QtPrompter>();
    return previous;
}

QStringList Prompter::openFiles(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter)
{
    const QString file = openFile(parent, title, folder, filter);
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString Prompter::toQtFilter(const QString& filter)
{
    if (filter.isEmpty())
        return {};
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // "Projects|*.hvo;*.ohv|All|*.*" has four parts and yields entries from 0 and 2. A filter
    // already in Qt's form has no "|" and is a single part, so the loop does not run.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses, so a description that
        // already carries them is replaced by one that carries exactly these.
        const qsizetype paren = description.indexOf(QLatin1Char('('));
        if (paren > 0)
            description = description.left(paren).trimmed();
        else if (paren == 0)  // "(.ohv)": the parentheses are all there is
            description = description.mid(1).section(QLatin1Char(')'), 0, 0).trimmed();
        // Both texts go in through one arg() call, so a "%2" inside a description is not taken for
        // a place marker.
        entries << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    // An odd last part is either a whole filter in Qt's form or the empty text after a closing
    // "|", which is dropped.
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty())
        entries << parts.last().trimmed();
    return entries.join(QStringLiteral(";;"));
}

QMessageBox::StandardButton QtPrompter::message(QWidget* parent, const QString& text,
                                                const QString& title,
                                                QMessageBox::StandardButtons buttons, Icon icon)
{
    QMessageBox box(toQtIcon(icon), title.isEmpty() ? QStringLiteral("Orbette") : title, text,
                    buttons, parent);
    const int answer = box.exec();
    // Closing the box with its close button answers Cancel when Cancel is offered.
    if (answer == QMessageBox::NoButton || answer == 0)
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    // For a standard button exec() returns the button's own value, so the cast is exact.
    return static_cast<QMessageBox::StandardButton>(answer);
}

QString QtPrompter::openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dialog(parent, title, startFolder(folder));
    prepare(dialog, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, filter, defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtPrompter::saveFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dialog(parent, title, startFolder(folder));
    // AnyFile admits a name that does not exist yet, which the ExistingFile of openFile() would
    // refuse.
    prepare(dialog, QFileDialog::AcceptSave, QFileDialog::AnyFile, filter, defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtPrompter::chooseFolder(QWidget* parent, const QString& title, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder(folder), QFileDialog::ShowDirsOnly);
}

QStringList QtPrompter::openFiles(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter)
{
    QFileDialog dialog(parent, title, startFolder(folder));
    prepare(dialog, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, filter, {});
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
