#pragma once

#include "CaptureTypes.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;

// The settings a device offers (a camera's picture and exposure controls, a
// sound source's or output's volume and mute), one row each, changed on the
// device as they are moved. Settings the device has switched off for now
// (exposure while it is automatic) are shown disabled.
class DeviceControlsPage : public QWidget {
    Q_OBJECT
public:
    // Asks the device for its settings with their present values.
    using Reader = std::function<QList<DeviceControl>()>;
    // Changes one setting; false with the device's reason.
    using Writer = std::function<bool(quint32 id, int value, QString* error)>;

    DeviceControlsPage(Reader read, Writer write, QWidget* parent = nullptr);

    bool isEmpty() const { return opened_.isEmpty(); }
    // Puts back every setting that changed since the page opened.
    void restore();
    // Sets every changeable setting to the device's default.
    void setDefaults();
    // The editor of the setting with this name (a slider, check box, list or button).
    QWidget* editor(const QString& name) const;
    // The value shown beside a slider.
    QString valueText(const QString& name) const;

signals:
    // The device refused a change; the page shows the device's value again.
    void refused(const QString& reason);

private:
    void change(quint32 id, int value);
    // Reads the values and states again and shows them.
    void refresh();
    void show(const DeviceControl& control);
    // Writes `values` (by id) around the switches that lock and unlock them.
    void writeAll(const QHash<quint32, int>& values);

    Reader read_;
    Writer write_;
    QList<DeviceControl> opened_;
    QHash<quint32, QWidget*> editors_;
    QHash<quint32, QLabel*> readouts_;
    bool busy_ = false;
};
