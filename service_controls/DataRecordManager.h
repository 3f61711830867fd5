#pragma once

// The data-record form (ProgID "ZelvoWebServiceControls.DataRecordManager"): one
// field widget per shown entry of a theme's data record, stacked top to bottom
// in a scrolling area, each created by ProgID and driven by member name. Edits
// stay in the widgets until UpdateDataRecord copies them into the record.
//
// Entries that are hidden, or whose label is in the ignore list, get no
// widget. A widget is named "widget_" + the label with blanks made "_".

#include "HVService.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class Collection;
class DataRecord;
class DataRecordEntry;

class QLabel;
class QScrollBar;

class DataRecordManager : public QWidget {
    Q_OBJECT
public:
    explicit DataRecordManager(QWidget* parent = nullptr);
    ~DataRecordManager() override;

    Q_INVOKABLE void Init(HVService* m_hvs, const QStringList& ignoreList = QStringList());
    // The record being edited (the same object), or null.
    Q_INVOKABLE DataRecord* GetDataRecord() const { return record_.get(); }
    // Fetches the theme's record and builds the form from it. When the service
    // has none, the form is emptied and says so.
    Q_INVOKABLE void LoadThemeDataRecord(const QString& themeGuid);
    // The first entry labelled `label` (exact match), or null.
    Q_INVOKABLE DataRecordEntry* GetDataRecordEntry(const QString& label) const;
    // SetDataRecordEntry for each entry of `entries` (DataRecordEntry objects).
    Q_INVOKABLE void populateDataRecord(Collection* entries);
    // Copies every widget's value (and asset guid or dependencies) into the record.
    Q_INVOKABLE void UpdateDataRecord();
    Q_INVOKABLE void SetDataRecordValue(const QString& label, const QString& val);
    // Shows a stored entry in its widget: the value, and for asset and custom
    // fields the asset guid or the asset dependencies stored with it.
    Q_INVOKABLE void SetDataRecordEntry(DataRecordEntry* entry);

    // The record for C++ holders that keep it beyond the form.
    std::shared_ptr<DataRecord> dataRecord() const { return record_; }
    // The widget of `label`, or null.
    QWidget* widgetFor(const QString& label) const;
    static QString widgetName(const QString& label);
    QWidget* drFrame() const { return drFrame_; }
    QScrollBar* drVScroll() const { return drVScroll_; }
    // The text shown when the theme's record could not be read; "" otherwise.
    QString message() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm(Collection* entries);
    void clearForm();
    void applySize();
    bool isShown(const DataRecordEntry* entry) const;
    // The address of a custom field's page: the service's component folder
    // followed by `src`, which must be a relative path without ".."; "" otherwise.
    QString customPageUrl(const QString& src) const;
    DataRecordEntry* UpdateEntryFromWidget(DataRecordEntry* entry);

    QPointer<HVService> hvs_;
    QStringList ignoreList_;
    std::shared_ptr<DataRecord> record_;
    QWidget* drContainer_;
    QWidget* drFrame_;
    QScrollBar* drVScroll_;
    QLabel* drMessage_;
};
