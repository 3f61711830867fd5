#pragma once

// The projects of the logged-in hosting account (ProgID
// "ZelvoWebServiceControls.ProjectList"): one row per project with its name,
// description, dates and creator, a marker on published projects, sorting by
// any column (dates by date). Each row keeps its ProjectInfo, which the control
// hands to the host on a click or double-click.

#include "ProjectRecords.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class Collection;
class HVService;
class QTreeWidget;
class QTreeWidgetItem;

class ProjectList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool ShowEventDate READ ShowEventDate WRITE setShowEventDate)
    Q_PROPERTY(bool ShowCreated READ ShowCreated WRITE setShowCreated)
    Q_PROPERTY(bool ShowModiffied READ ShowModiffied WRITE setShowModiffied)
    Q_PROPERTY(bool ShowCreatedBy READ ShowCreatedBy WRITE setShowCreatedBy)
    Q_PROPERTY(bool ShowPublished READ ShowPublished WRITE setShowPublished)

public:
    explicit ProjectList(QWidget* parent = nullptr);
    ~ProjectList() override;

    enum Column { NameColumn, DescriptionColumn, CreatedColumn, ModifiedColumn, CreatedByColumn,
                  EventDateColumn };

    // Keeps the service and the type code ("" asks for every type) and fills the list.
    // Without a service object raises automation::Error and leaves the rows alone.
    Q_INVOKABLE void Init(HVService* f_hvs, const QString& typeID = QString());
    // Selects the row of the project (guid compared exactly), brings it into
    // view and raises ProjectClick; nothing when no row has it.
    Q_INVOKABLE void SelectProject(const QString& projectGuid);
    Q_INVOKABLE ProjectInfo* GetSelectedProject() const;
    // Asks the service again whether the selected project is published.
    Q_INVOKABLE void UpdateSelected();
    // Empties the list and fills it again.
    Q_INVOKABLE void Refresh();

    bool ShowEventDate() const { return showEventDate_; }
    void setShowEventDate(bool v);
    bool ShowCreated() const { return showCreated_; }
    void setShowCreated(bool v);
    bool ShowModiffied() const { return showModified_; }
    void setShowModiffied(bool v);
    bool ShowCreatedBy() const { return showCreatedBy_; }
    void setShowCreatedBy(bool v);
    bool ShowPublished() const { return showPublished_; }
    void setShowPublished(bool v) { showPublished_ = v; }

    // The host's saved design: the properties that differ from their defaults.
    QVariantMap WriteProperties() const;
    void ReadProperties(const QVariantMap& bag);

    QTreeWidget* list() const { return projectList_; }

signals:
    void ProjectClick(ProjectInfo* pi);
    void ProjectDblClick(ProjectInfo* pi);

private:
    void fill();
    void applyColumnWidths();
    ProjectInfo* recordOf(const QTreeWidgetItem* row) const;

    QPointer<HVService> service_;
    QString typeID_;
    bool showEventDate_ = true;
    bool showCreated_ = true;
    bool showModified_ = true;
    bool showCreatedBy_ = true;
    bool showPublished_ = false;
    QTreeWidget* projectList_;
    // The records behind the rows.
    std::unique_ptr<Collection> records_;
};
