/*
 * Builds a small modal window from the application's icon, a version line, two fixed texts and an
 * OK button that accepts it. The constructor lays everything out and ends with Init, which writes
 * the caption and version into the one label kept as a member. AppVersion makes that version from
 * three number macros, turned into text by the preprocessor and read back as decimals.
 */
#include "AboutFrm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#define ORBETTE_TEXT(x) #x
// The extra level makes the preprocessor expand the argument before # quotes it; ORBETTE_TEXT
// applied directly would give the macro's name, which versionNumber would read as 0.
#define ORBETTE_NUMBER_TEXT(x) ORBETTE_TEXT(x)

namespace {
const char* const VersionCaption = "Zelvo Orbette v";

// The build numbers are read as decimal texts, so that a zero-padded number
// ("03") is neither taken as octal nor shown with its zeros.
int versionNumber(const char* text)
{
    return QString::fromLatin1(text).toInt();
}
}

AboutFrm::AboutFrm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(tr("About Zelvo Orbette"));
    setModal(true);

    auto* logoFrame = new QFrame(this);
    logoFrame->setObjectName(QStringLiteral("logoFrame"));
    logoFrame->setFrameShape(QFrame::StyledPanel);
    auto* logo = new QLabel(logoFrame);
    logo->setObjectName(QStringLiteral("logo"));
    // The program's picture; a program without one shows no empty frame in its place.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        logo->setPixmap(icon.pixmap(64, 64));
    else
        logoFrame->hide();
    auto* logoLayout = new QVBoxLayout(logoFrame);
    logoLayout->addWidget(logo);

    versionLabel_ = new QLabel(this);
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    auto* purpose = new QLabel(tr("Authoring of narrated web presentations."), this);
    purpose->setObjectName(QStringLiteral("purposeLabel"));
    auto* toolkit = new QLabel(tr("Built with Qt %1.").arg(QLatin1String(QT_VERSION_STR)), this);
    toolkit->setObjectName(QStringLiteral("toolkitLabel"));

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(versionLabel_);
    texts->addWidget(purpose);
    texts->addWidget(toolkit);
    texts->addStretch(1);
    texts->addWidget(ok, 0, Qt::AlignRight);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(logoFrame, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);

    // Comes last, since Init writes to versionLabel_.
    Init(AppVersion());
}

void AboutFrm::Init(const QString& version)
{
    versionLabel_->setText(tr(VersionCaption) + version);
}

QString AboutFrm::AppVersion()
{
    // With 2, 03 and 010 defined, the texts are read as 2, 3 and 10, giving 2.3.10.
    return QStringLiteral("%1.%2.%3")
        .arg(versionNumber(ORBETTE_NUMBER_TEXT(ORBETTE_VERSION_MAJOR)))
        .arg(versionNumber(ORBETTE_NUMBER_TEXT(ORBETTE_VERSION_MINOR)))
        .arg(versionNumber(ORBETTE_NUMBER_TEXT(ORBETTE_VERSION_PATCH)));
}
