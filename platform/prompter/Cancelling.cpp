/*
 * Keeps a cancel button from being pressed by Return or Space, and words the message shown after a
 * cancellation. filesAsTheyWere and nothingChanged return sentences that can be handed to tell as
 * its kept text, which goes on a second line under the "was cancelled" line.
 */
#include "Cancelling.h"

#include "Prompter.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace cancelling {

void clickOnly(QPushButton* cancel)
{
    if (!cancel)
        return;
    // Return goes to a dialog's default button, or to a focused button that may become
    // the default; Space to the focused button. Neither reaches this one.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    cancel->setFocusPolicy(Qt::NoFocus);
}

void tell(QWidget* parent, const QString& work, const QString& kept, const QString& title)
{
    QString text = QStringLiteral("%1 was cancelled.").arg(work);
    if (!kept.isEmpty())
        text += QLatin1Char('\n') + kept;
    Prompter::instance().message(parent, text, title, QMessageBox::Ok, Prompter::Icon::Information);
}

QString nothingChanged()
{
    return QStringLiteral("Nothing was changed.");
}

namespace {

// "a", "a and b", "a, b and c".
QString listed(const QStringList& names)
{
    // An empty list gives an empty string here, since value(0) does not assert as first() would.
    if (names.size() < 2)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + names.last();
}

} // namespace

QString filesAsTheyWere(const QStringList& paths, const QString& folder)
{
    QStringList there;
    QStringList missing;
    for (const QString& path : paths) {
        // The disk is read at this moment, so call this once the work has stopped writing. Only
        // existence is tested, not content.
        const QFileInfo file(path);
        (file.exists() ? there : missing) << file.fileName();
    }
    QString kept;
    if (!there.isEmpty())
        kept = there.size() == 1 ? QStringLiteral("%1 in %2 is as it was").arg(there.first(), folder)
                                 : QStringLiteral("%1 in %2 are as they were").arg(listed(there), folder);
    // With no paths at all the result is empty, and tell then leaves out its second line.
    if (missing.isEmpty())
        return kept.isEmpty() ? QString() : kept + QLatin1Char('.');
    if (!kept.isEmpty())
        return kept + QStringLiteral("; %1 %2 not made.")
                          .arg(listed(missing), missing.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    switch (missing.size()) {
    case 1:
        return QStringLiteral("%1 was not made.").arg(missing.first());
    case 2:
        return QStringLiteral("Neither %1 nor %2 was made.").arg(missing.first(), missing.last());
    // Three or more: a, b, c gives "None of a, b and c was made." Zero has already returned above.
    default:
        return QStringLiteral("None of %1 was made.").arg(listed(missing));
    }
}

} // namespace cancelling
