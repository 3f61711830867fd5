#pragma once

#include "ShellDialogs.h"

// The real dialogs: each is created for its showing, shown modally over the
// owner and released after its fields were read.
class QtShellDialogs : public ShellDialogs {
public:
    SettingsWindow::DialogOutcome ShowSettingsDialog(
        QWidget* owner, PluginInterface* plugins, bool dirty, bool showEncoderSettings) override;
    NewProjectChoice ShowNewProjectDialog(MainFrm* owner, const NewProjectChoice& earlier) override;
    OffsetChoice ShowSkewDialog(QWidget* owner, double skew) override;
    OffsetChoice ShowSyncDialog(QWidget* owner, double sync) override;
    void ShowAboutBox(QWidget* owner) override;
    short ShowPPTConversionDialog(QWidget* owner, short selected) override;
    void ShowPreview(QWidget* owner, const QString& file) override;
    TrimChoice ShowTrimVideo(QWidget* owner, const QString& file, double clipStart, double clipEnd,
        double markIn, double markOut) override;
    MultimediaChoice ShowMultimediaDialog(QWidget* owner, const QString& xml, short mediaType,
        const MultimediaPreviewSource& preview) override;
    short ShowPost(QWidget* owner, PostHost& host, const QString& concatXML, const QString& sequenceXML,
        const QString& postXML, double sync) override;
    Transcoded ShowTranscoder(QWidget* owner, const QString& file, const QString& mediaFolder) override;
    void OpenLink(const QString& address) override;
};
