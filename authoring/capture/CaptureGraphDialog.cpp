#include "CaptureGraphDialog.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CaptureGraphDialog::CaptureGraphDialog(const QString& text, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptureGraphDialog"));
    setWindowTitle(QStringLiteral("Capture Graph"));
    graphText = new QPlainTextEdit(this);
    graphText->setObjectName(QStringLiteral("graphText"));
    graphText->setReadOnly(true);
    graphText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    graphText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    graphText->setPlainText(text);
    graphText->setMinimumSize(760, 420);
    closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(graphText);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
}
