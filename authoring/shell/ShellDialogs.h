#pragma once

#include "ProjectChoice.h"
#include "SettingsWindow.h"

#include <QString>

class MainFrm;
struct MultimediaPreviewSource;
class PluginInterface;
class PostHost;
class QWidget;

// The modal dialogs and links that the main window opens. Each call creates,
// shows and releases its dialog and hands back what the caller reads of it,
// so that tests can answer with a fake.
class ShellDialogs {
public:
    // What the new-project dialog reports.
    using NewProjectChoice = ProjectChoice;
    // What the skew or sync dialog reports.
    struct OffsetChoice {
        short result = 2; // 1 after OK, 2 after Cancel or the close box
        double value = 0; // seconds, -1 to 1; meaningful after OK
    };

    // What the trim dialog reports.
    struct TrimChoice {
        bool result = false; // true after OK
        double g_startOffset = 0; // seconds; 0 for an empty mark
        double g_endOffset = 0;
    };

    // What the transcoder reports.
    struct Transcoded {
        QString file;           // the converted file; empty when there is none
        bool cancelled = false; // the user cancelled the conversion
    };

    // What the multimedia layout dialog reports.
    struct MultimediaChoice {
        short DialogResult = 2; // 1 after OK, 2 after Cancel or the close box
        QString xml; // the new MULTIMEDIA document; meaningful after OK
    };

    virtual ~ShellDialogs() = default;

    virtual SettingsWindow::DialogOutcome ShowSettingsDialog(
        QWidget* owner, PluginInterface* plugins, bool dirty, bool showEncoderSettings)
        = 0;
    // The new-project dialog, filled with `earlier` (a choice that was refused).
    virtual NewProjectChoice ShowNewProjectDialog(MainFrm* owner, const NewProjectChoice& earlier) = 0;
    virtual OffsetChoice ShowSkewDialog(QWidget* owner, double skew) = 0;
    virtual OffsetChoice ShowSyncDialog(QWidget* owner, double sync) = 0;
    virtual void ShowAboutBox(QWidget* owner) = 0;
    // "PowerPoint Conversion": the picture format for a deck, 0 JPEG, 1 GIF, 2 PNG,
    // starting on `selected`; -1 when the dialog was closed without OK.
    virtual short ShowPPTConversionDialog(QWidget* owner, short selected) = 0;
    // Plays a file in the modal preview window.
    virtual void ShowPreview(QWidget* owner, const QString& file) = 0;
    // The trim marks of a slide's media between clipStart and clipEnd.
    virtual TrimChoice ShowTrimVideo(QWidget* owner, const QString& file, double clipStart, double clipEnd,
        double markIn, double markOut)
        = 0;
    // "Podcast Settings" on the project's MULTIMEDIA document; the preview
    // renders through `preview`.
    virtual MultimediaChoice ShowMultimediaDialog(QWidget* owner, const QString& xml, short mediaType,
        const MultimediaPreviewSource& preview)
        = 0;
    // "Post Processing" over the project's documents; returns the editor's `accepted`
    // (1 OK, 2 Cancel, 0 closed through the frame).
    virtual short ShowPost(QWidget* owner, PostHost& host, const QString& concatXML, const QString& sequenceXML,
        const QString& postXML, double sync)
        = 0;
    // "Transcoder": converts a file into the media folder; the converted file, or none
    // when the conversion failed (the user has been told why) or was cancelled.
    virtual Transcoded ShowTranscoder(QWidget* owner, const QString& file, const QString& mediaFolder) = 0;
    // Opens a web or mail address in the user's programs; others are refused.
    virtual void OpenLink(const QString& address) = 0;
};
