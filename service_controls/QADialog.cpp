/*
 * Edits one question and its answer in a modal window. Init stores the three texts, showModal
 * copies them into the widgets and blocks until the window closes, and only OK copies the two
 * boxes back into the stored texts. A caller therefore calls Init, then showModal, and reads the
 * texts and the result after that.
 */
#include "QADialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QADialog::QADialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Question and Answer Editor"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    userName_ = new QLabel(this);
    userName_->setObjectName(QStringLiteral("userName"));
    // Names and addresses come from viewers: never read as markup.
    userName_->setTextFormat(Qt::PlainText);
    layout->addWidget(userName_);
    layout->addWidget(new QLabel(QStringLiteral("Question"), this));
    questionTxt_ = new QPlainTextEdit(this);
    questionTxt_->setObjectName(QStringLiteral("questionTxt"));
    layout->addWidget(questionTxt_);
    layout->addWidget(new QLabel(QStringLiteral("Answer"), this));
    answerTxt_ = new QPlainTextEdit(this);
    answerTxt_->setObjectName(QStringLiteral("answerTxt"));
    layout->addWidget(answerTxt_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    layout->addWidget(buttons);
    // Both texts are taken from the boxes before accept() ends exec(). After Cancel the getters
    // still return what Init stored.
    connect(ok, &QPushButton::clicked, this, [this] {
        result_ = 1;
        answer_ = answerTxt_->toPlainText();
        question_ = questionTxt_->toPlainText();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 360);
}

QADialog& QADialog::shared()
{
    // It has no parent and is not deleted, so closing a host window cannot destroy it. The first
    // call needs a running QApplication.
    static QADialog* dialog = new QADialog;
    return *dialog;
}

void QADialog::Init(const QString& question, const QString& answer, const QString& user)
{
    question_ = question;
    answer_ = answer;
    user_ = user;
}

int QADialog::showModal()
{
    // The instance is reused, so a 1 left by an earlier OK would otherwise survive a Cancel now.
    result_ = 2;
    userName_->setText(QStringLiteral("from: ") + user_);
    questionTxt_->setPlainText(question_);
    answerTxt_->setPlainText(answer_);
    exec();
    return result_;
}
