#include "TipDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QFrame* stepFrame(const QString& name, const QString& title, const QStringList& lines)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    auto* layout = new QVBoxLayout(frame);
    auto* heading = new QLabel(title);
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    for (const QString& line : lines) {
        if (line == QLatin1String("or")) {
            auto* divider = new QLabel(QStringLiteral("\u2014 or \u2014"));
            divider->setAlignment(Qt::AlignCenter);
            layout->addWidget(divider);
        } else {
            // Narrow enough to stand beside the main window on a small screen.
            auto* label = new QLabel(line);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
    }
    layout->addStretch();
    frame->hide();
    return frame;
}

} // namespace

TipDialog::TipDialog(QWidget* owner)
    : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("TipDialog"));
    setWindowTitle(QStringLiteral(" Tips"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    // The buttons the lines refer to are named in words; the window shows
    // them beside the main window's real buttons.
    frames_[0]
        = stepFrame(QStringLiteral("Frame1"), QStringLiteral("Step 1: Record your Presentation"),
            { QStringLiteral("Click Record or Screen Record to Start Recording"),
                QStringLiteral("Click Next to Advance Slides"),
                QStringLiteral("Click Stop to Stop Recording") });
    frames_[1] = stepFrame(QStringLiteral("Frame2"),
        QStringLiteral("Step 2: Review/Edit your Presentation"),
        { QStringLiteral("Click Play to Review your Presentation"),
            QStringLiteral("Click Record or Screen Record to Re-Record any Slide"),
            QStringLiteral("or"),
            QStringLiteral("Click Build to publish content and Email URL link") });
    frames_[2]
        = stepFrame(QStringLiteral("Frame3"), QStringLiteral("Step 3: Publish and Email URL link"),
            { QStringLiteral("Click Build to Publish and Email Links"),
                QStringLiteral("Your system must be connected to your corporate intranet or"),
                QStringLiteral("the internet in order to Publish") });
    for (QFrame* frame : frames_)
        layout->addWidget(frame);

    Check1 = new QCheckBox(QStringLiteral("Don't show Tips"));
    Check1->setObjectName(QStringLiteral("Check1"));
    layout->addWidget(Check1);
    connect(Check1, &QCheckBox::clicked, this, &TipDialog::Check1_Click);

    SetTip(1);
}

void TipDialog::SetTip(short index)
{
    if (index < 1 || index > 3)
        return;
    current_ = index;
    for (int i = 0; i < 3; ++i)
        frames_[i]->setVisible(i == index - 1);
}

void TipDialog::Check1_Click()
{
    emit tipsSwitchedOff();
    // Cleared again, so the box is unticked the next time the window shows.
    Check1->setChecked(false);
}
