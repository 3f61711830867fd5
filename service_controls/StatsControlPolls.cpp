// The Polls and Surveys/Quizzes pages of the statistics report. Their results
// windows and workbooks are not part of the control library yet: until they
// are, each page says so when it is first shown after a report run.

#include "StatsControl.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

void showNotice(QWidget* page, const QString& text)
{
    if (page->findChild<QLabel*>(QStringLiteral("notAvailableNotice")))
        return;
    auto* layout = new QVBoxLayout(page);
    auto* notice = new QLabel(text, page);
    notice->setObjectName(QStringLiteral("notAvailableNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    layout->addWidget(notice);
}

}  // namespace

void StatsControl::loadPolls()
{
    showNotice(pollsPage_, QStringLiteral("Poll results cannot be shown yet: this version of "
                                          "Orbette does not include the poll results window."));
}

void StatsControl::loadSurveys()
{
    showNotice(surveysPage_,
               QStringLiteral("Survey and quiz results cannot be shown yet: this version of "
                              "Orbette does not include the survey results window."));
}
