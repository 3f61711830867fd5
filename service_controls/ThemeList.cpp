/*
 * Lets the user pick a theme from a web service and shows a preview, its details and its
 * templates. Init stores the service, program version and flags, then loads the first scope; a
 * click on a scope button loads another through LoadThemes, which filters the fetched themes by
 * version and by the flags before listing them. The rows of both tables carry plain pointers to
 * the service's objects, so a click handler gets its data from the row, and those objects must
 * live as long as the rows. Clicking a theme refills the details and the template table and then
 * emits ThemeSelected.
 */
#include "ThemeList.h"

#include "Automation.h"
#include "Collection.h"
#include "Common.h"
#include "HVService.h"
#include "TemplateInfo.h"
#include "WebImage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <pugixml.hpp>

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.ThemeList", ThemeList);

namespace {

// The index ties each operation to the caption at the same place in kScopeCaptions and to the
// button in options_, so the two tables must keep the same order and length. Init loads entry 0
// and checks button 0.
const char* const kScopeOperations[] = {"getFullThemeList_Array", "getAccountThemeList_Array",
                                        "getUserThemeList_Array", "getGlobalThemeList_Array"};
const char* const kScopeCaptions[] = {"All", "Account", "User", "Global"};

const QColor kRequiredColour(160, 160, 160);
// Both roles are stored on column 0 only, so readers must ask for that column whichever one was
// clicked.
constexpr int kObjectRole = Qt::UserRole;
constexpr int kRequiredRole = Qt::UserRole + 1;

// Gives null for a null item and for a row without a stored object. The stored pointer neither
// owns the object nor notices its deletion; callers narrow it with qobject_cast, which also turns
// null into null.
QObject* rowObject(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kObjectRole).value<QObject*>() : nullptr;
}

// The version's first three parts, missing ones 0; nothing when a part is not
// a whole number.
std::optional<std::array<int, 3>> versionParts(const QString& version)
{
    std::array<int, 3> parts{0, 0, 0};
    const QStringList fields = version.trimmed().split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < fields.size(); ++i) {
        bool isNumber = false;
        parts[i] = fields.at(i).trimmed().toInt(&isNumber);
        // toInt accepts a sign, so "-1" has to be turned down separately.
        if (!isNumber || parts[i] < 0)
            return std::nullopt;
    }
    return parts;
}

}  // namespace

ThemeList::ThemeList(QWidget* parent) : QWidget(parent)
{
    auto* themesFrame = new QGroupBox(tr("Themes"), this);
    auto* themesLayout = new QVBoxLayout(themesFrame);
    auto* optionRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        options_[i] = new QRadioButton(QString::fromLatin1(kScopeCaptions[i]), themesFrame);
        options_[i]->setObjectName(QStringLiteral("scope") + QString::fromLatin1(kScopeCaptions[i]));
        optionRow->addWidget(options_[i]);
        const QString operation = QString::fromLatin1(kScopeOperations[i]);
        // clicked comes from a user's click and not from setChecked, so checking a button in code
        // loads nothing by itself. The operation name is captured by value because the loop
        // variable is gone when the click arrives.
        connect(options_[i], &QRadioButton::clicked, this, [this, operation] { LoadThemes(operation); });
    }
    optionRow->addStretch();
    themesLayout->addLayout(optionRow);
    themeListView_ = new QTreeWidget(themesFrame);
    themeListView_->setObjectName(QStringLiteral("ThemeListView"));
    themeListView_->setHeaderLabels({tr("Name"), tr("Description")});
    themeListView_->setRootIsDecorated(false);
    themesLayout->addWidget(themeListView_);
    emptyListNote_ = new QLabel(themesFrame);
    emptyListNote_->setObjectName(QStringLiteral("emptyListNote"));
    emptyListNote_->setWordWrap(true);
    emptyListNote_->hide();
    themesLayout->addWidget(emptyListNote_);
    connect(themeListView_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { onThemeClicked(item); });

    auto* previewFrame = new QGroupBox(tr("Preview"), this);
    auto* previewLayout = new QVBoxLayout(previewFrame);
    themePreview_ = new WebImage(previewFrame);
    themePreview_->setObjectName(QStringLiteral("ThemePreview"));
    themePreview_->setMinimumHeight(150);
    previewLayout->addWidget(themePreview_, 3);
    tabStrip1_ = new QTabBar(previewFrame);
    tabStrip1_->setObjectName(QStringLiteral("TabStrip1"));
    tabStrip1_->addTab(tr("Details"));
    tabStrip1_->addTab(tr("Templates"));
    previewLayout->addWidget(tabStrip1_);
    connect(tabStrip1_, &QTabBar::tabBarClicked, this, &ThemeList::showTab);

    detailsFrame_ = new QGroupBox(tr("Details"), previewFrame);
    detailsFrame_->setObjectName(QStringLiteral("DetailsFrame"));
    auto* details = new QGridLayout(detailsFrame_);
    auto valueLabel = [this](const char* name) {
        auto* label = new QLabel(detailsFrame_);
        label->setObjectName(QString::fromLatin1(name));
        // Names and descriptions come from the service; without this QLabel would guess the format
        // and render text that looks like HTML.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    descriptionTxt_ = valueLabel("descriptionTxt");
    descriptionTxt_->setWordWrap(true);
    createdTxt_ = valueLabel("createdTxt");
    modifiedTxt_ = valueLabel("modifiedTxt");
    widthTxt_ = valueLabel("widthTxt");
    heightTxt_ = valueLabel("heightTxt");
    details->addWidget(descriptionTxt_, 0, 0, 1, 2);
    details->addWidget(new QLabel(tr("Created"), detailsFrame_), 1, 0);
    details->addWidget(createdTxt_, 1, 1);
    details->addWidget(new QLabel(tr("Modified"), detailsFrame_), 2, 0);
    details->addWidget(modifiedTxt_, 2, 1);
    details->addWidget(new QLabel(tr("Width"), detailsFrame_), 3, 0);
    details->addWidget(widthTxt_, 3, 1);
    details->addWidget(new QLabel(tr("Height"), detailsFrame_), 4, 0);
    details->addWidget(heightTxt_, 4, 1);
    details->setRowStretch(5, 1);
    previewLayout->addWidget(detailsFrame_, 2);

    templatesFrame_ = new QWidget(previewFrame);
    templatesFrame_->setObjectName(QStringLiteral("TemplatesFrame"));
    auto* templatesLayout = new QVBoxLayout(templatesFrame_);
    templatesLayout->setContentsMargins(0, 0, 0, 0);
    templateListView_ = new QTreeWidget(templatesFrame_);
    templateListView_->setObjectName(QStringLiteral("TemplateListView"));
    templateListView_->setHeaderLabels({tr("Template"), tr("Description")});
    templateListView_->setRootIsDecorated(false);
    templatesLayout->addWidget(templateListView_);
    previewLayout->addWidget(templatesFrame_, 2);
    connect(templateListView_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { onTemplateClicked(item); });
    connect(templateListView_, &QTreeWidget::itemChanged, this, &ThemeList::onTemplateChanged);
    // Both panels share the space under the tab bar and stay hidden until Init calls showTab.
    detailsFrame_->hide();
    templatesFrame_->hide();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(themesFrame, 1);
    layout->addWidget(previewFrame, 1);
    resize(724, 408);
}

ThemeList::~ThemeList() = default;

void ThemeList::Init(HVService* m_hvs, const QString& appVersion, const QString& flags)
{
    hvs_ = m_hvs;
    appVersion_ = appVersion;
    flags_ = flags;
    // The panel and the tab bar are set separately: showTab leaves the bar alone, and
    // setCurrentIndex does not emit tabBarClicked.
    showTab(0);
    tabStrip1_->setCurrentIndex(0);
    options_[0]->setChecked(true);
    LoadThemes(QString::fromLatin1(kScopeOperations[0]));
}

void ThemeList::LoadThemes(const QString& methodStr)
{
    // The flags are "name:value" entries separated by semicolons, for instance "A:1;B:2". An empty
    // text gives an empty list, which restricts nothing.
    const QStringList flagList =
        flags_.isEmpty() ? QStringList() : flags_.split(QLatin1Char(';'));
    Collection* list = hvs_ ? hvs_->getThemeList(QStringLiteral("Orbette"), methodStr) : nullptr;
    // Cleared before the result is checked, so a failed load leaves an empty table instead of the
    // rows of the previous scope.
    themeListView_->clear();
    emptyListNote_->hide();
    if (!list)
        return;  // the service has reported its failure
    // Keeps the list because the rows point at its themes. Earlier lists stay as well: selected_
    // is not reset here and may still point at a theme from one of them.
    lists_.emplace_back(list);
    bool newerFits = false;  // a theme fits the project but needs a newer program
    // Collection positions start at 1.
    for (int i = 1; i <= list->Count(); ++i) {
        ThemeInfo* theme = list->itemAs<ThemeInfo>(i);
        if (!theme || theme->xml().isEmpty())
            continue;
        if (!FilterTheme(theme->xml(), flagList, appVersion_)) {
            // A theme that was refused although its flags fit can only have failed on its version,
            // which is what the note below reports. Once one is found, the short circuit spares
            // further parsing.
            newerFits = newerFits || themeFitsFlags(theme->xml(), flagList);
            continue;
        }
        auto* row = new QTreeWidgetItem(themeListView_, {theme->name(), theme->description()});
        row->setData(0, kObjectRole, QVariant::fromValue<QObject*>(theme));
    }
    if (themeListView_->topLevelItemCount() > 0)
        themeListView_->topLevelItem(0)->setSelected(false);
    // No theme starts out chosen; the details are filled only by a click or by clickTheme.
    themeListView_->setCurrentItem(nullptr);
    if (themeListView_->topLevelItemCount() == 0) {
        // An empty list says why: nothing offered, or nothing that suits.
        emptyListNote_->setText(
            list->Count() == 0 ? tr("The service offers no themes here.")
            : newerFits        ? tr("The themes here that fit this project's outputs need a newer "
                                    "version of this program.")
                               : tr("No theme here fits this project's outputs."));
        emptyListNote_->show();
    }
}

bool ThemeList::themeFitsFlags(const QString& xml, const QStringList& flags)
{
    pugi::xml_document document;
    const QByteArray bytes = xml.toUtf8();
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return false;
    // Every field a theme declares must hold the flag's value, and the field of
    // the last flag must be there: a theme that says nothing about the
    // project's kind is not known to suit it. No flag at all restricts nothing.
    bool examined = false;
    // Holds the outcome of the latest flag examined, so order matters. With flags A:1 and B:2, a
    // theme declaring only B as 2 fits, since the missing A is overwritten by the match on B; one
    // declaring only A as 1 ends on the missing B and does not. A declared field with another
    // value refuses at once.
    bool fits = false;
    for (const QString& flag : flags) {
        const int colon = flag.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        examined = true;
        const QString name = flag.left(colon);
        const QString value = flag.mid(colon + 1);
        const int second = value.indexOf(QLatin1Char(':'));
        // Only the part up to a second colon counts: "A:1:x" looks for "1" in field A.
        const QString wanted = second < 0 ? value : value.left(second);
        pugi::xpath_variable_set vars;
        vars.add("name", pugi::xpath_type_string);
        // Passed as an XPath variable so that a quote in the name cannot break the expression.
        vars.set("name", name.toUtf8().constData());
        const pugi::xpath_node field =
            document.select_node("WIZARD/CUSTOMFIELDS/FIELD[@name = $name]", &vars);
        if (!field) {
            fits = false;
            continue;
        }
        const QString text = QString::fromUtf8(field.node().text().get());
        // The field may hold more than the wanted value; a case-sensitive match anywhere in its
        // text is enough.
        if (!text.contains(wanted))
            return false;
        fits = true;
    }
    return fits || !examined;
}

bool ThemeList::CheckThemeVersion(const QString& themeVersion, const QString& appVersion)
{
    const auto theme = versionParts(themeVersion);
    const auto program = versionParts(appVersion);
    if (!theme || !program)
        return false;
    // Arrays compare part by part as numbers, so a theme for 9.10.0 is refused by program 9.9.5,
    // since 10 is greater than 9. Equal versions pass, and an unreadable version on either side
    // has already been refused.
    return *theme <= *program;
}

bool ThemeList::FilterTheme(const QString& xml, const QStringList& flags,
                            const QString& appVersion)
{
    pugi::xml_document document;
    const QByteArray bytes = xml.toUtf8();
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return false;
    const QString version =
        Common::GetAttributeOr(document.child("WIZARD"), "orbette_version", QString());
    // A theme that states no version is judged by its flags alone.
    if (!version.isEmpty() && !CheckThemeVersion(version, appVersion))
        return false;
    return themeFitsFlags(xml, flags);
}

void ThemeList::clickTheme(int row)
{
    QTreeWidgetItem* item = themeListView_->topLevelItem(row);
    if (!item)
        return;
    themeListView_->setCurrentItem(item);
    // setCurrentItem does not emit itemClicked, so the handler is called directly. A row number
    // out of range has already been ignored.
    onThemeClicked(item);
}

void ThemeList::onThemeClicked(QTreeWidgetItem* item)
{
    auto* theme = qobject_cast<ThemeInfo*>(rowObject(item));
    if (!theme)
        return;
    selected_ = theme;
    themePreview_->setImageURL(hvs_ ? hvs_->resolveAddress(theme->lgIconUrl())
                                    : theme->lgIconUrl());
    const QLocale locale;
    descriptionTxt_->setText(theme->description());
    widthTxt_->setText(QString::number(theme->width()));
    heightTxt_->setText(QString::number(theme->height()));
    // A date the service did not send shows nothing rather than the zero date.
    createdTxt_->setText(theme->createdOccurs()
                             ? locale.toString(theme->created(), QLocale::ShortFormat)
                             : QString());
    modifiedTxt_->setText(theme->modifiedOccurs()
                              ? locale.toString(theme->modified(), QLocale::ShortFormat)
                              : QString());

    // Filling the rows would otherwise emit itemChanged and run onTemplateChanged on half-built
    // rows. The block covers only this table's signals, so ThemeSelected below still goes out.
    const QSignalBlocker blocker(templateListView_);
    templateListView_->clear();
    if (Collection* templates = theme->themeTemplateList()) {
        for (int i = 1; i <= templates->Count(); ++i) {
            const ThemeTemplate* link = templates->itemAs<ThemeTemplate>(i);
            if (!link || !hvs_)
                continue;
            // Each linked template is requested separately on every click on a theme; one that
            // yields no information is left out of the table.
            TemplateInfo* info = hvs_->getThemeTemplateInfo(theme->guid(), link->templateGuid());
            if (!info)
                continue;
            // Ties the object's life to the template collection, because the row keeps only a
            // plain pointer to it.
            info->setParent(templates);
            auto* row = new QTreeWidgetItem(templateListView_, {info->name(), info->description()});
            row->setData(0, kObjectRole, QVariant::fromValue<QObject*>(info));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Qt::Checked);
            // Whether a template is required belongs to its link with this theme, not to the
            // template itself. A link without the property reads as false, so its template can be
            // unchecked.
            if (link->property("required").toBool()) {
                row->setData(0, kRequiredRole, true);
                row->setForeground(0, kRequiredColour);
                row->setForeground(1, kRequiredColour);
            }
        }
    }
    if (templateListView_->topLevelItemCount() > 0)
        templateListView_->topLevelItem(0)->setSelected(false);
    // Emitted last, so a receiver finds selected_, the details and the template rows already up to
    // date.
    emit ThemeSelected();
}

void ThemeList::onTemplateClicked(QTreeWidgetItem* item)
{
    if (auto* info = qobject_cast<TemplateInfo*>(rowObject(item)))
        themePreview_->setImageURL(hvs_ ? hvs_->resolveAddress(info->iconUrl())
                                        : info->iconUrl());
}

void ThemeList::onTemplateChanged(QTreeWidgetItem* item, int column)
{
    // Required templates stay checked.
    if (column == 0 && item->data(0, kRequiredRole).toBool() &&
        item->checkState(0) != Qt::Checked) {
        // Restoring the check would emit itemChanged again and re-enter this handler. The view
        // still repaints, since the model's own signals are not blocked.
        const QSignalBlocker blocker(templateListView_);
        item->setCheckState(0, Qt::Checked);
    }
}

void ThemeList::showTab(int index)
{
    detailsFrame_->setVisible(index == 0);
    templatesFrame_->setVisible(index != 0);
}
