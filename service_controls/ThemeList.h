#pragma once

// The theme chooser (ProgID "ZelvoWebServiceControls.ThemeList"): the themes of
// one scope (all, the account's, the user's, global) that suit the calling
// program, and for the theme clicked its picture, details and templates.
//
// A theme suits the program when its document (root "WIZARD") asks for no newer
// program version ("orbette_version", missing parts read as 0) and each of its
// custom fields named by a flag ("name:value", flags joined by ";") contains the
// flag's value; a field the theme does not declare restricts nothing.

#include "HVService.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class Collection;

class QGroupBox;
class QLabel;
class QRadioButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class ThemeInfo;
class WebImage;

class ThemeList : public QWidget {
    Q_OBJECT
public:
    explicit ThemeList(QWidget* parent = nullptr);
    ~ThemeList() override;

    // The theme clicked last, or null; it lives as long as the control.
    Q_INVOKABLE ThemeInfo* getSelectedTheme() const { return selected_; }
    Q_INVOKABLE void Init(HVService* m_hvs, const QString& appVersion,
                          const QString& flags = QString());
    // Fills the list by the theme list operation `methodStr`.
    Q_INVOKABLE void LoadThemes(const QString& methodStr);

    // Whether a theme document suits the flags (see above); false for a
    // document that does not parse.
    static bool themeFitsFlags(const QString& xml, const QStringList& flags);
    // Whether a theme that needs `themeVersion` works with `appVersion`.
    static bool CheckThemeVersion(const QString& themeVersion, const QString& appVersion);
    // Both tests, as the list applies them.
    static bool FilterTheme(const QString& xml, const QStringList& flags,
                            const QString& appVersion);

    QTreeWidget* themeListView() const { return themeListView_; }
    // Says why the list is empty; hidden while it lists themes.
    QLabel* emptyListNote() const { return emptyListNote_; }
    QTreeWidget* templateListView() const { return templateListView_; }
    QTabBar* tabStrip() const { return tabStrip1_; }
    QWidget* detailsFrame() const { return detailsFrame_; }
    QWidget* templatesFrame() const { return templatesFrame_; }
    WebImage* themePreview() const { return themePreview_; }
    QRadioButton* scopeOption(int index) const { return options_[index]; }
    // Clicks the theme list's row `row` (0-based), as the user does.
    void clickTheme(int row);

signals:
    void ThemeSelected();

private:
    void onThemeClicked(QTreeWidgetItem* item);
    void onTemplateClicked(QTreeWidgetItem* item);
    void onTemplateChanged(QTreeWidgetItem* item, int column);
    void showTab(int index);

    QPointer<HVService> hvs_;
    ThemeInfo* selected_ = nullptr;
    QString flags_;
    QString appVersion_;
    // Every list read stays until the control goes, so that the selected theme
    // outlives a reload.
    std::vector<std::unique_ptr<Collection>> lists_;
    QRadioButton* options_[4];
    QTreeWidget* themeListView_;
    QLabel* emptyListNote_;
    WebImage* themePreview_;
    QTabBar* tabStrip1_;
    QWidget* detailsFrame_;
    QWidget* templatesFrame_;
    QLabel* descriptionTxt_;
    QLabel* widthTxt_;
    QLabel* heightTxt_;
    QLabel* createdTxt_;
    QLabel* modifiedTxt_;
    QTreeWidget* templateListView_;
};
