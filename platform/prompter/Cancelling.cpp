#include "Cancelling.h"

#include "Prompter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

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

} // namespace cancelling
