#pragma once

// The four plain field widgets: one-line text, multi-line text, check box, and
// text with an asset from the asset library. ProgIDs
// "ZelvoWebServiceControls." + class name.

#include "FieldWidget.h"

#include "HVService.h"

#include <QPointer>
#include <QStringList>


class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class TextWidget : public FieldWidget {
    Q_OBJECT
public:
    explicit TextWidget(QWidget* parent = nullptr);
    void setValue(const QString& val) override;
    QString GetValue() const override;
    void SetLabelWidth(int w) override;
    QLineEdit* widgetValue() const { return widgetValue_; }

private:
    QLineEdit* widgetValue_;
};

class TextAreaWidget : public FieldWidget {
    Q_OBJECT
public:
    explicit TextAreaWidget(QWidget* parent = nullptr);
    void setValue(const QString& val) override;
    QString GetValue() const override;
    void SetLabelWidth(int w) override;
    QPlainTextEdit* widgetValue() const { return widgetValue_; }

private:
    QPlainTextEdit* widgetValue_;
};

class CheckboxWidget : public FieldWidget {
    Q_OBJECT
public:
    explicit CheckboxWidget(QWidget* parent = nullptr);
    // Checked when the value in upper case is "TRUE".
    void setValue(const QString& val) override;
    // "True" or "False".
    QString GetValue() const override;
    void SetLabelWidth(int w) override;
    QCheckBox* widgetValue() const { return widgetValue_; }

private:
    QCheckBox* widgetValue_;
};

// A text with the guid of the asset it names. Emptying the text forgets the guid.
class TextAssetWidget : public FieldWidget {
    Q_OBJECT
public:
    explicit TextAssetWidget(QWidget* parent = nullptr);

    Q_INVOKABLE QString getGuid() const { return guid_; }
    Q_INVOKABLE void setHVS(HVService* hvs);
    Q_INVOKABLE void setGuid(const QString& val) { guid_ = val; }
    void setValue(const QString& val) override;
    Q_INVOKABLE void setExt(const QString& val) { ext_ = val; }
    Q_INVOKABLE void setRestrictedFolders(const QStringList& val) { restrictedFolders_ = val; }
    QString GetValue() const override;
    // Opens the asset picker ("ZelvoWebServiceControls.AssetPicker") and takes
    // the asset chosen with OK: first its guid, then its value.
    Q_INVOKABLE void ShowAssetPicker();
    void SetLabelWidth(int w) override;

    QLineEdit* widgetValue() const { return widgetValue_; }
    QToolButton* pickerButton() const { return command1_; }

private:
    QLineEdit* widgetValue_;
    QToolButton* command1_;
    QString guid_;
    QString ext_;
    QPointer<HVService> hvs_;
    QStringList restrictedFolders_;
};
