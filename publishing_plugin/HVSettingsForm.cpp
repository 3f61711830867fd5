#include "HVSettingsForm.h"

#include "PluginModule1.h"
#include "XmlTextHelpers.h"

#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

HVSettingsForm::HVSettingsForm() : settingsFrame_(new QFrame)
{
    settingsFrame_->setObjectName(QStringLiteral("settingsFrame"));
    auto* layout = new QVBoxLayout(settingsFrame_);
    auto* heading = new QLabel(QStringLiteral("Halvora accounts"), settingsFrame_);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    accountList_ = new QTreeWidget(settingsFrame_);
    accountList_->setObjectName(QStringLiteral("accountList"));
    accountList_->setHeaderLabels({QStringLiteral("Account"), QStringLiteral("User Name"),
                                   QStringLiteral("Service Address"), QStringLiteral("In Use")});
    accountList_->setRootIsDecorated(false);
    accountList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Wide enough for an account's name, user and address side by side.
    accountList_->setMinimumWidth(520);
    auto* note = new QLabel(QStringLiteral("Adding, changing and removing accounts is not "
                                           "available yet."),
                            settingsFrame_);
    note->setObjectName(QStringLiteral("notAvailable"));
    note->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(accountList_, 1);
    layout->addWidget(note);
}

HVSettingsForm::~HVSettingsForm()
{
    // The frame may still sit in the host's dialog; it goes with the form.
    delete settingsFrame_;
}

void HVSettingsForm::Init(const QString& appPath)
{
    accountList_->clear();
    QFile file(appPath + QStringLiteral("/orbette.xml"));
    pugi::xml_document document;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
    }
    for (const pugi::xpath_node& found : document.select_nodes("SETTINGS/HALVORA/ACCOUNT")) {
        const pugi::xml_node account = found.node();
        const bool selected =
            Module1::GetAttributeOr(account, QStringLiteral("selected"), QString())
            == QLatin1String("true");
        // The password is never shown.
        auto* item = new QTreeWidgetItem(
            accountList_, {GetNodeText(account.child("NAME")), GetNodeText(account.child("USERNAME")),
                           GetNodeText(account.child("URL")),
                           selected ? QStringLiteral("Yes") : QString()});
        item->setFlags(Qt::ItemIsEnabled);
    }
    if (accountList_->topLevelItemCount() == 0) {
        auto* item = new QTreeWidgetItem(accountList_, {QStringLiteral("No account is set up.")});
        item->setFlags(Qt::ItemIsEnabled);
        item->setFirstColumnSpanned(true);
    }
}

void HVSettingsForm::Form_Save() {}
