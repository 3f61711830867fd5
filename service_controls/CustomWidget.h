#pragma once

// The field widget of a CUSTOM data-record entry (ProgID
// "ZelvoWebServiceControls.CustomWidget"): a button that opens the page
// dialog, in which a page of the hosting service edits the value.

#include "FieldWidget.h"

#include "HVService.h"

#include <QPointer>

#include "CustomWidgetBrowser.h"

class QPlainTextEdit;
class QPushButton;

class CustomWidget : public FieldWidget {
    Q_OBJECT
public:
    explicit CustomWidget(QWidget* parent = nullptr);

    Q_INVOKABLE void setHVS(HVService* hvs);
    // Keeps the value (also in the hidden text box).
    void setValue(const QString& val) override;
    Q_INVOKABLE void setButtonText(const QString& val);
    Q_INVOKABLE void setSource(const QString& val) { source_ = val; }
    // The page address; "" when the field has no usable page.
    Q_INVOKABLE void setUrl(const QString& val) { url_ = val; }
    // The dialog's size in pixels; 0 gives 800 wide or 600 high.
    Q_INVOKABLE void SetDimensions(int Width, int height);
    QString GetValue() const override { return value_; }
    Q_INVOKABLE QString getAssetDependencies() const { return assetDependencies_; }
    Q_INVOKABLE QVariant SetAssetDependencies(const QString& val);
    void SetLabelWidth(int w) override;

    // Opens the page dialog and takes its value when the page closed with one.
    void showPageDialog();

    QPushButton* widgetButton() const { return widgetButton_; }
    QString url() const { return url_; }
    int dialogWidth() const { return dialogWidth_; }
    int dialogHeight() const { return dialogHeight_; }
    // The dialog while it is open (tests drive it).
    CustomWidgetBrowser* openDialog() const { return openDialog_; }

private:
    QPushButton* widgetButton_;
    QPlainTextEdit* widgetValue_;
    QString source_;
    QString value_;
    QString assetDependencies_;
    int dialogWidth_ = 800;
    int dialogHeight_ = 600;
    QString url_;
    QPointer<HVService> hvs_;
    QPointer<CustomWidgetBrowser> openDialog_;
};
