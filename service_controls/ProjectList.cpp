/*
 * Shows the projects of one type as rows of a tree widget and reports clicks on them as projects.
 * Init stores the service and the type, and fill() fetches the collection and builds a row for
 * each project. The rows refer to project objects from that collection, so records_ holds it for
 * as long as the rows are shown, and rows are cleared before their collection is dropped. The
 * column switches change only widths, whereas the published marker is decided when a row is filled
 * or by UpdateSelected.
 */
#include "ProjectList.h"

#include "Automation.h"
#include "HVService.h"
#include "ReportList.h"
#include "Wait.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

int twips(const QWidget* widget, int value)
{
    // Uses the horizontal resolution because the results are column widths. At 96 dots per inch
    // 2400 twips are 160 pixels, and 1900 are 126 after the fraction is dropped.
    return value * widget->logicalDpiX() / 1440;
}

// The published marker: a small green disc.
QIcon publishedMarker()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2e, 0xa0, 0x43));
    painter.setPen(QColor(0x1b, 0x6e, 0x2b));
    // The half-pixel offset centres the disc in the picture: 2.5 plus half of 11 is 8, the middle
    // of 16.
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(picture);
}

}  // namespace

ProjectList::ProjectList(QWidget* parent) : QWidget(parent)
{
    projectList_ = new QTreeWidget(this);
    projectList_->setObjectName(QStringLiteral("projectList"));
    projectList_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description"),
                                   QStringLiteral("Created"), QStringLiteral("Modified"),
                                   QStringLiteral("Created By"), QStringLiteral("Event Date")});
    projectList_->setRootIsDecorated(false);
    projectList_->setSelectionMode(QAbstractItemView::SingleSelection);
    projectList_->setAllColumnsShowFocus(true);
    // Event Date is the last column. If it were stretched to fill the view, a width of 0 could not
    // hide it.
    projectList_->header()->setStretchLastSection(false);
    projectList_->setColumnWidth(NameColumn, twips(this, 2400));
    projectList_->setColumnWidth(DescriptionColumn, twips(this, 3000));
    ReportList::sortOnHeaderClicks(projectList_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(projectList_);
    applyColumnWidths();

    // The clicked item is ignored and the selection is used instead, which is a single row at
    // most. No signal is sent when that row has no project.
    connect(projectList_, &QTreeWidget::itemClicked, this, [this] {
        if (ProjectInfo* pi = GetSelectedProject())
            emit ProjectClick(pi);
    });
    connect(projectList_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ProjectInfo* pi = GetSelectedProject())
            emit ProjectDblClick(pi);
    });
}

ProjectList::~ProjectList() = default;

void ProjectList::Init(HVService* f_hvs, const QString& typeID)
{
    // Both are stored before fill(), which reads them, and Refresh uses them again later. A null
    // service makes fill() throw.
    typeID_ = typeID;
    service_ = f_hvs;
    fill();
}

void ProjectList::Refresh()
{
    // The old rows disappear before the new request, so the list is empty while the service is
    // being asked. The rows go before the records they refer to.
    projectList_->clear();
    records_.reset();
    fill();
}

void ProjectList::fill()
{
    // Thrown before the cursor is changed, so there is no wait cursor to undo.
    if (!service_)
        throw automation::Error(QStringLiteral("The project list has no service object."));
    // Qt keeps override cursors on a stack, so this call needs the matching restore at the end of
    // the method.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The hourglass shows before the request; clicks wait until the list is filled.
    waiting::pump();
    std::unique_ptr<Collection> projects(service_->getProjectList(typeID_));
    if (!projects) {
        // The rows read before are no longer known to be the account's: none is shown as if it were.
        projectList_->clear();
        records_.reset();
    } else {
        // Init can be called again on a filled list. The old rows have to go here, before the
        // assignment to records_ below frees the collection they came from.
        projectList_->clear();
        const QIcon marker = showPublished_ ? publishedMarker() : QIcon();
        QList<QTreeWidgetItem*> rows;
        for (const QVariant& value : projects->items()) {
            // Entries that are not a ProjectInfo get no row.
            auto* project = qobject_cast<ProjectInfo*>(value.value<QObject*>());
            if (!project)
                continue;
            auto* row = new ReportListItem;
            row->setCell(NameColumn, project->name());
            if (showPublished_ && project->hasDeployedTemplate())
                row->setIcon(NameColumn, marker);
            row->setCell(DescriptionColumn, project->description());
            // A date is written only if the project says that it has one; otherwise the cell is
            // left unset. The other two dates work the same way.
            if (project->createdOccurs())
                row->setDateCell(CreatedColumn, project->created());
            if (project->modifiedOccurs())
                row->setDateCell(ModifiedColumn, project->modified());
            row->setCell(CreatedByColumn, project->creator());
            if (project->eventStartOccurs())
                row->setDateCell(EventDateColumn, project->eventStart());
            row->setRecord(project);
            rows << row;
        }
        // The rows join the tree together, after their cells are filled, and the tree owns them
        // from then on.
        projectList_->addTopLevelItems(rows);
        // Moving the pointer does not move the collection, so the project pointers set in the rows
        // stay valid.
        records_ = std::move(projects);
    }
    QApplication::restoreOverrideCursor();
}

ProjectInfo* ProjectList::recordOf(const QTreeWidgetItem* row) const
{
    // The static cast relies on each row being a ReportListItem, the only kind that fill()
    // creates. A row of another type must not be added to this tree.
    return row ? qobject_cast<ProjectInfo*>(static_cast<const ReportListItem*>(row)->record())
               : nullptr;
}

ProjectInfo* ProjectList::GetSelectedProject() const
{
    // The returned project comes from records_, which Refresh and Init replace, so callers should
    // ask again after either of them.
    const QList<QTreeWidgetItem*> selected = projectList_->selectedItems();
    return selected.isEmpty() ? nullptr : recordOf(selected.first());
}

void ProjectList::SelectProject(const QString& projectGuid)
{
    for (int i = 0; i < projectList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = projectList_->topLevelItem(i);
        ProjectInfo* project = recordOf(row);
        if (project && project->guid() == projectGuid) {
            projectList_->setCurrentItem(row);
            row->setSelected(true);
            projectList_->scrollToItem(row);
            // Selecting a row from code does not raise itemClicked, so the signal is sent here to
            // give listeners the same notice as a user's click. An unknown guid changes nothing
            // and sends nothing.
            emit ProjectClick(project);
            return;
        }
    }
}

void ProjectList::UpdateSelected()
{
    if (!showPublished_ || !service_)
        return;
    const QList<QTreeWidgetItem*> selected = projectList_->selectedItems();
    if (selected.isEmpty())
        return;
    ProjectInfo* project = recordOf(selected.first());
    if (!project)
        return;
    // Asks the service again instead of reading the project record, so a change since the last
    // fill shows without reloading the list. Only the icon changes, and the record keeps what it
    // was loaded with.
    const bool published = service_->hasDeployedTemplate(project->guid(), QString());
    selected.first()->setIcon(NameColumn, published ? publishedMarker() : QIcon());
    projectList_->viewport()->update();
}

void ProjectList::applyColumnWidths()
{
    // A width of 0 hides a column while its cells stay filled, so showing it again needs no new
    // request. All four widths are set at each call, which also undoes widths the user has
    // dragged. Name and Description are not touched.
    projectList_->setColumnWidth(EventDateColumn, showEventDate_ ? twips(this, 1900) : 0);
    projectList_->setColumnWidth(CreatedColumn, showCreated_ ? twips(this, 1900) : 0);
    projectList_->setColumnWidth(ModifiedColumn, showModified_ ? twips(this, 1900) : 0);
    projectList_->setColumnWidth(CreatedByColumn, showCreatedBy_ ? twips(this, 1450) : 0);
}

void ProjectList::setShowEventDate(bool v)
{
    showEventDate_ = v;
    applyColumnWidths();
}

void ProjectList::setShowCreated(bool v)
{
    showCreated_ = v;
    applyColumnWidths();
}

void ProjectList::setShowModiffied(bool v)
{
    showModified_ = v;
    applyColumnWidths();
}

void ProjectList::setShowCreatedBy(bool v)
{
    showCreatedBy_ = v;
    applyColumnWidths();
}

QVariantMap ProjectList::WriteProperties() const
{
    QVariantMap bag;
    if (!showEventDate_)
        bag.insert(QStringLiteral("ShowEventDate"), false);
    if (!showCreated_)
        bag.insert(QStringLiteral("ShowCreated"), false);
    // The spelling "ShowModiffied" is the saved name and has to match the one in ReadProperties.
    // If only one side changed, a hidden column would come back after loading.
    if (!showModified_)
        bag.insert(QStringLiteral("ShowModiffied"), false);
    if (!showCreatedBy_)
        bag.insert(QStringLiteral("ShowCreatedBy"), false);
    if (showPublished_)
        bag.insert(QStringLiteral("ShowPublished"), true);
    return bag;
}

void ProjectList::ReadProperties(const QVariantMap& bag)
{
    // Missing names take the defaults that WriteProperties leaves out: true for the four columns
    // and false for the marker.
    showEventDate_ = bag.value(QStringLiteral("ShowEventDate"), true).toBool();
    showCreated_ = bag.value(QStringLiteral("ShowCreated"), true).toBool();
    showModified_ = bag.value(QStringLiteral("ShowModiffied"), true).toBool();
    showCreatedBy_ = bag.value(QStringLiteral("ShowCreatedBy"), true).toBool();
    applyColumnWidths();
    // Rows already shown keep their icons. The new setting takes effect at the next fill, so
    // properties are best read before Init.
    showPublished_ = bag.value(QStringLiteral("ShowPublished"), false).toBool();
}

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.ProjectList", ProjectList);
