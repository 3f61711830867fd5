#pragma once

#include <QDialog>

class CaptureEngine;
class DeviceControlsPage;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// The settings window of one of the capture engine's dialog ids: the video
// device's controls ("Video Source") and formats ("Video Format"), the sound
// device's volume ("Audio Input") and formats ("Audio Format"), a
// compressor's quality and data rate, and the preview's sound output
// ("Preview Sound"); "Capture Properties" has the pages of both devices.
// Device controls change at once and are put back by Cancel; formats and
// compressor options are applied by OK.
class CapturePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    CapturePropertiesDialog(CaptureEngine& engine, int id, QWidget* parent = nullptr);

    static QString titleOf(int id);
    int pageCount() const;
    // The page with this caption; null when the window has none.
    QWidget* page(const QString& caption) const;

    void accept() override;
    void reject() override;

    QTabWidget* tabs;
    QLabel* status;
    QDialogButtonBox* buttons;
    // Video Format.
    QComboBox* subTypeList = nullptr;
    QComboBox* sizeList = nullptr;
    QComboBox* rateList = nullptr;
    // Audio Format.
    QComboBox* audioFormatList = nullptr;
    // The compressor page of a compressor window.
    QRadioButton* qualityChoice = nullptr;
    QSpinBox* qualityValue = nullptr;
    QRadioButton* bitRateChoice = nullptr;
    QSpinBox* bitRateValue = nullptr;

private:
    void addControls(const QString& caption, int which);
    void addVideoFormat();
    void fillSizes();
    void fillRates();
    void addAudioFormat();
    void addCompressor(bool video);
    bool applyFormats(QString* error);
    bool applyCompressor(QString* error);
    void showRefusal(const QString& reason);

    CaptureEngine& engine_;
    int id_;
    bool compressorVideo_ = true;
    QList<DeviceControlsPage*> controlPages_;
};
