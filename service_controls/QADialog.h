#pragma once

// The question editor of the statistics report ("Question and Answer
// Editor"): the presenter edits a viewer's question and writes the answer.
// One shared modal window; its texts and result stay readable after it closed.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

class QADialog : public QDialog {
    Q_OBJECT
public:
    explicit QADialog(QWidget* parent = nullptr);

    // The one editor, made on first use.
    static QADialog& shared();

    // Stores the texts; shows nothing.
    void Init(const QString& question, const QString& answer, const QString& user);
    // Shows the editor modally; result() afterwards.
    int showModal();

    QString question() const { return question_; }
    QString answer() const { return answer_; }
    // 1 after OK, 2 after any other way of closing.
    int result() const { return result_; }

private:
    QString question_;
    QString answer_;
    QString user_;
    int result_ = 2;
    QLabel* userName_;
    QPlainTextEdit* questionTxt_;
    QPlainTextEdit* answerTxt_;
};
