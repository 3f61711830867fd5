/*
 * Builds a form of field widgets from a theme's data record and moves values between the two. Init
 * has to come before LoadThemeDataRecord, which returns at once without a service. The link
 * between an entry and its widget is the label alone, turned into an object name and looked up
 * again for each transfer. Edits live in the widgets, so UpdateDataRecord must run before the
 * record is read or the form is rebuilt, because a rebuild deletes the widgets. Scrolling moves a
 * tall frame inside a fixed container.
 */
#include "DataRecordManager.h"

#include "Automation.h"
#include "Collection.h"
#include "DataRecord.h"
#include "FieldWidget.h"
#include "HVService.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.DataRecordManager", DataRecordManager);

namespace {

constexpr int kScrollWidth = 17;   // the scroll bar
constexpr int kFrameMargin = 24;   // the frame leaves room for the scroll bar
constexpr int kFrameExtra = 7;     // below the last widget

// The lookup is exact and case-sensitive: "TEXT" gives "ZelvoWebServiceControls.TextWidget", while
// an unlisted type gives "" and BuildForm leaves that entry out. A new type needs a row here, and
// branches in BuildForm and UpdateEntryFromWidget if it carries more than a label and a value.
QString progIdFor(const QString& typeName)
{
    static const QHash<QString, QString> classes{
        {QStringLiteral("TEXT"), QStringLiteral("TextWidget")},
        {QStringLiteral("TEXTASSET"), QStringLiteral("TextAssetWidget")},
        {QStringLiteral("TEXTAREA"), QStringLiteral("TextAreaWidget")},
        {QStringLiteral("CHECKBOX"), QStringLiteral("CheckboxWidget")},
        {QStringLiteral("CUSTOM"), QStringLiteral("CustomWidget")},
    };
    const QString name = classes.value(typeName);
    return name.isEmpty() ? QString() : QStringLiteral("ZelvoWebServiceControls.") + name;
}

// Stores the general pointer type whatever the object's class, so the QVariant does not hold a
// derived pointer type.
QVariant object(QObject* o)
{
    return QVariant::fromValue<QObject*>(o);
}

}  // namespace

// The container is the visible opening and the frame behind it holds the field widgets. The
// message label sits in the container, outside the frame, because clearForm deletes the frame's
// direct children.
DataRecordManager::DataRecordManager(QWidget* parent)
    : QWidget(parent),
      drContainer_(new QWidget(this)),
      drFrame_(new QWidget(drContainer_)),
      drVScroll_(new QScrollBar(Qt::Vertical, this)),
      drMessage_(new QLabel(drContainer_))
{
    drContainer_->setObjectName(QStringLiteral("drContainer"));
    drFrame_->setObjectName(QStringLiteral("drFrame"));
    drVScroll_->setObjectName(QStringLiteral("drVScroll"));
    drMessage_->setObjectName(QStringLiteral("drMessage"));
    drMessage_->setWordWrap(true);
    drMessage_->hide();
    drVScroll_->setMinimum(0);
    drVScroll_->setMaximum(0);
    drVScroll_->hide();
    // A scroll value of 120 puts the frame's top at y = -120, and the container clips what lies
    // outside it.
    connect(drVScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { drFrame_->move(drFrame_->x(), -value); });
    resize(400, 200);
}

DataRecordManager::~DataRecordManager() = default;

// The ignore list is consulted both when the form is built and when it is read back, so a label
// added between the two is no longer copied into the record.
void DataRecordManager::Init(HVService* m_hvs, const QStringList& ignoreList)
{
    hvs_ = m_hvs;
    ignoreList_ = ignoreList;
}

// "Page Title" gives "widget_Page_Title". Building and looking up both go through here, so they
// cannot drift apart.
QString DataRecordManager::widgetName(const QString& label)
{
    QString name = label;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("widget_") + name;
}

// Only direct children are searched, so a control inside a field widget is not taken for a field.
QWidget* DataRecordManager::widgetFor(const QString& label) const
{
    return drFrame_->findChild<QWidget*>(widgetName(label), Qt::FindDirectChildrenOnly);
}

// isVisibleTo disregards whether the form itself is on screen, so the message is also reported for
// a form not yet shown.
QString DataRecordManager::message() const
{
    return drMessage_->isVisibleTo(this) ? drMessage_->text() : QString();
}

// Without a service or a guid the present form and record stay untouched. A failed fetch, by
// contrast, sets the record to null, and UpdateDataRecord then does nothing.
void DataRecordManager::LoadThemeDataRecord(const QString& themeGuid)
{
    if (!hvs_ || themeGuid.isEmpty())
        return;
    // The shared pointer takes ownership of the fetched record. The previous one lives on only
    // with holders that got it through dataRecord.
    std::shared_ptr<DataRecord> record(hvs_->getThemeDataRecord(themeGuid));
    record_ = record;
    if (record_) {
        drMessage_->hide();
        BuildForm(record_->entries());
        return;
    }
    // The widgets of another theme's record would write into nothing.
    clearForm();
    drMessage_->setText(tr("The fields of this theme could not be read from the service."));
    drMessage_->setGeometry(4, 4, qMax(0, width() - 8), 60);
    drMessage_->show();
}

DataRecordEntry* DataRecordManager::GetDataRecordEntry(const QString& label) const
{
    if (!record_ || !record_->entries())
        return nullptr;
    const Collection* entries = record_->entries();
    // Collections are counted from 1 up to and including Count(), here and in the other loops.
    for (int i = 1; i <= entries->Count(); ++i) {
        DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
        if (entry && entry->label() == label)
            return entry;
    }
    return nullptr;
}

// Fills the widgets and not the record; entries whose label has no widget are passed over.
void DataRecordManager::populateDataRecord(Collection* entries)
{
    if (!entries)
        return;
    for (int i = 1; i <= entries->Count(); ++i)
        SetDataRecordEntry(entries->itemAs<DataRecordEntry>(i));
}

void DataRecordManager::SetDataRecordValue(const QString& label, const QString& val)
{
    if (QWidget* widget = widgetFor(label))
        automation::invoke(widget, QStringLiteral("setValue"), {val});
}

void DataRecordManager::SetDataRecordEntry(DataRecordEntry* entry)
{
    if (!entry || !entry->value())
        return;
    QWidget* widget = widgetFor(entry->label());
    if (!widget)
        return;
    const DataRecordEntryValue* value = entry->value();
    automation::invoke(widget, QStringLiteral("setValue"), {value->value()});
    // The widget is asked what it offers instead of going by the entry's type, so a plain text
    // field simply receives no guid or dependencies.
    if (automation::hasMember(widget, QStringLiteral("setGuid")))
        automation::invoke(widget, QStringLiteral("setGuid"), {value->assetGuid()});
    if (automation::hasMember(widget, QStringLiteral("SetAssetDependencies")))
        automation::invoke(widget, QStringLiteral("SetAssetDependencies"),
                           {value->assetDependencies()});
}

void DataRecordManager::UpdateDataRecord()
{
    if (!record_ || !record_->entries())
        return;
    const Collection* entries = record_->entries();
    for (int i = 1; i <= entries->Count(); ++i)
        UpdateEntryFromWidget(entries->itemAs<DataRecordEntry>(i));
}

// Returns the entry when it was written and null when it was left alone. Entries that are hidden,
// ignored or without a widget keep their stored value.
DataRecordEntry* DataRecordManager::UpdateEntryFromWidget(DataRecordEntry* entry)
{
    if (!entry || !entry->value() || !isShown(entry))
        return nullptr;
    QWidget* widget = widgetFor(entry->label());
    if (!widget)
        return nullptr;
    DataRecordEntryValue* value = entry->value();
    value->setValue(automation::invoke(widget, QStringLiteral("GetValue")).value.toString());
    if (entry->typeName() == QLatin1String("TEXTASSET"))
        value->setAssetGuid(automation::invoke(widget, QStringLiteral("getGuid")).value.toString());
    if (entry->typeName() == QLatin1String("CUSTOM"))
        value->setAssetDependencies(
            automation::invoke(widget, QStringLiteral("getAssetDependencies")).value.toString());
    return entry;
}

bool DataRecordManager::isShown(const DataRecordEntry* entry) const
{
    return !entry->hidden() && !ignoreList_.contains(entry->label());
}

void DataRecordManager::clearForm()
{
    const QList<QWidget*> widgets =
        drFrame_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Deleted at once and not with deleteLater: BuildForm looks widgets up by name, and an old one
    // still present would make it skip the new entry as a repeated label. The list is a separate
    // copy, so deleting does not disturb the loop.
    for (QWidget* widget : widgets)
        delete widget;
    drVScroll_->hide();
    drFrame_->resize(drFrame_->width(), kFrameExtra);
}

// Works in two passes, because the widgets share one label column: the first measures the labels,
// the second makes and stacks the widgets. applySize comes first so that the frame's width is
// current.
void DataRecordManager::BuildForm(Collection* entries)
{
    applySize();
    clearForm();
    if (!entries)
        return;
    const QStringList restrictedFolders{QStringLiteral("HVOrbette")};

    const QFontMetrics metrics(font());
    const int half = fieldwidget::roundEven(drFrame_->width() / 2.0);
    int column = 0;
    for (int i = 1; i <= entries->Count(); ++i) {
        const DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
        if (!entry || !isShown(entry))
            continue;
        // The widest label sets the column, capped at half the frame. A form 400 wide has a frame
        // of 376 and a half of 188, so labels of 90 and 250 pixels give a column of 188.
        column = qMax(column, qMin(metrics.horizontalAdvance(entry->label()), half));
    }

    int top = 0;
    for (int i = 1; i <= entries->Count(); ++i) {
        const DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
        if (!entry || !isShown(entry) || !entry->value())
            continue;
        const QString progId = progIdFor(entry->typeName());
        // Labels are expected to be unique; a repeated one keeps the first widget.
        if (progId.isEmpty() || widgetFor(entry->label()))
            continue;
        // A field whose class cannot be created, or is no FieldWidget, is passed over and the rest
        // of the form is still built.
        auto* widget = qobject_cast<FieldWidget*>(automation::createObject(progId));
        if (!widget)
            continue;
        widget->setParent(drFrame_);
        widget->setObjectName(widgetName(entry->label()));
        // Setting a parent hides a QWidget, so it has to be shown explicitly.
        widget->setVisible(true);
        const DataRecordEntryValue* value = entry->value();
        const QString type = entry->typeName();
        automation::invoke(widget, QStringLiteral("SetLabel"), {entry->label()});
        if (type == QLatin1String("TEXTASSET")) {
            automation::invoke(widget, QStringLiteral("setExt"), {entry->ext()});
            automation::invoke(widget, QStringLiteral("setRestrictedFolders"),
                               {restrictedFolders});
            automation::invoke(widget, QStringLiteral("setHVS"), {object(hvs_.data())});
        } else if (type == QLatin1String("CUSTOM")) {
            automation::invoke(widget, QStringLiteral("setUrl"), {customPageUrl(entry->src())});
            automation::invoke(widget, QStringLiteral("SetAssetDependencies"),
                               {value->assetDependencies()});
            automation::invoke(widget, QStringLiteral("SetDimensions"),
                               {entry->width(), entry->height()});
            automation::invoke(widget, QStringLiteral("setButtonText"), {entry->buttonText()});
            automation::invoke(widget, QStringLiteral("setHVS"), {object(hvs_.data())});
        }
        widget->move(0, top);
        widget->setWidgetWidth(drFrame_->width());
        automation::invoke(widget, QStringLiteral("SetLabelWidth"), {column});
        // The height is read after the width and label column are set, so a change they make to it
        // counts. Heights of 25 and 40 put two widgets at 0 and 25, and the next at 65.
        top += widget->height();
        automation::invoke(widget, QStringLiteral("setValue"), {value->value()});
        if (type == QLatin1String("TEXTASSET"))
            automation::invoke(widget, QStringLiteral("setGuid"), {value->assetGuid()});
    }

    const int viewport = drContainer_->height();
    if (top > viewport) {
        // With widgets 260 high in total and a viewport of 200 the range ends at 60, where the
        // last widget's bottom edge meets the viewport's. The frame itself becomes 267 high.
        drVScroll_->setMaximum(top - viewport);
        drVScroll_->setPageStep(viewport);
        drVScroll_->show();
    } else {
        drVScroll_->hide();
    }
    drFrame_->resize(drFrame_->width(), top + kFrameExtra);
}

QString DataRecordManager::customPageUrl(const QString& src) const
{
    // A page of the service's component folder, named relative to it. The browser
    // decodes percent escapes in the path, so the decoded form is checked as well.
    const auto relative = [](const QString& path) {
        return !path.isEmpty() && !path.startsWith(QLatin1Char('/')) &&
               !path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char(':')) &&
               !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    };
    // "edit/color.html" is accepted, while "%2e%2e/x" passes the first check but decodes to "../x"
    // and gives "". "a..b/x" is accepted, because only a whole segment of ".." counts. A colon is
    // refused wherever it stands, which rules out a scheme such as "http:".
    if (!hvs_ || !relative(src) || !relative(QUrl::fromPercentEncoding(src.toUtf8())))
        return QString();
    return hvs_->baseUrl() + QStringLiteral("/vela/tools_v2/Components/") + src;
}

void DataRecordManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applySize();
}

void DataRecordManager::applySize()
{
    // Also before a build: a hidden control gets its resize events only when shown.
    const int w = width();
    const int h = height();
    drContainer_->setGeometry(0, 0, w, h);
    // The height only grows here, so a frame taller than the form keeps its whole content on a
    // resize; clearForm and BuildForm are where it shrinks. A form narrower than 24 gives a width
    // of 0 instead of a negative one.
    drFrame_->resize(qMax(0, w - kFrameMargin), qMax(h, drFrame_->height()));
    // At a width of 400 the bar starts at 383 and the frame ends at 376, which leaves 7 pixels
    // between them.
    drVScroll_->setGeometry(w - kScrollWidth, 0, kScrollWidth, h);
    drMessage_->setGeometry(4, 4, qMax(0, w - 8), 60);
}
