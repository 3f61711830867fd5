#pragma once

#include "CaptureEngine.h"
#include "CaptureHost.h"
#include "MainFrmCapture.h"

#include <QAction>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QStatusBar>

#include <memory>

// The main window as the capture code sees it: a window with a menu bar and
// a status bar, a project (media folder, media type, capture index) and the
// settings file's values.
class FakeCaptureWindow : public QMainWindow, public CaptureHost {
public:
    QString mediaPath;
    short mediaType = 2;
    short capIndex = 1;
    QMap<QString, QString> settings;
    bool advanced = false;
    bool unloaded = false;

    QString GetMediaPath() const override { return mediaPath; }
    short GetMediaType() const override { return mediaType; }
    short captureIndex() const override { return capIndex; }
    void setCaptureIndex(short index) override { capIndex = index; }
    QString LoadGlobalSetting(const QString& key, const QString& defaultValue) const override
    {
        return settings.value(key, defaultValue);
    }
    void SaveGlobalSetting(const QString& key, const QString& value) override { settings.insert(key, value); }
    bool advancedCaptureOptions() const override { return advanced; }
    void SetMenuVisible(const QString& name, bool visible) override
    {
        if (QAction* a = menuByName(name))
            a->setVisible(visible);
    }
    QAction* menuByName(const QString& name) const override
    {
        for (QAction* a : findChildren<QAction*>())
            if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return a;
        return nullptr;
    }
    QWidget* captureWindow() override { return this; }
    QStatusBar* captureStatusBar() override { return statusBar(); }
    void UnloadWindow() override { unloaded = true; }
    void recordingNotClaimed(const QString&) override { }

    // Capture code over `devices` on a fresh menu bar and status bar; the
    // capture code made before must be gone.
    std::unique_ptr<MainFrmCapture> newCapture(std::shared_ptr<CaptureCatalogue> devices, const QString& ffmpeg)
    {
        setMenuBar(new QMenuBar(this));
        setStatusBar(new QStatusBar(this));
        auto capture = std::make_unique<MainFrmCapture>(*this, std::make_unique<CaptureEngine>(std::move(devices), ffmpeg));
        capture->createMenus(menuBar(), nullptr);
        capture->createStatusPanels();
        return capture;
    }
};
