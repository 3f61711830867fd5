#include "QtShellDialogs.h"

#include "AboutFrm.h"
#include "LinkOpener.h"
#include "MainFrm.h"
#include "MultimediaDlg.h"
#include "PPTConversionDialog.h"
#include "PluginInterface.h"
#include "Post.h"
#include "ScriptPreviewWindow.h"
#include "ProjectDlg.h"
#include "Settings.h"
#include "SkewDialog.h"
#include "SyncDialog.h"
#include "TranscodeDialog.h"
#include "TrimVideo.h"

SettingsWindow::DialogOutcome QtShellDialogs::ShowSettingsDialog(
    QWidget* owner, PluginInterface* plugins, bool dirty, bool showEncoderSettings)
{
    Settings dialog(owner);
    dialog.ShowEncoderSettings(showEncoderSettings);
    dialog.Init(plugins, dirty);
    dialog.exec();
    return { dialog.DialogResult, dialog.Restart };
}

ShellDialogs::NewProjectChoice QtShellDialogs::ShowNewProjectDialog(MainFrm* owner, const NewProjectChoice& earlier)
{
    ProjectDlg dialog(owner);
    dialog.Init(*owner);
    dialog.Restore(earlier);
    dialog.exec();
    return dialog.choice();
}

ShellDialogs::OffsetChoice QtShellDialogs::ShowSkewDialog(QWidget* owner, double skew)
{
    SkewDialog dialog(owner);
    dialog.Init(skew);
    dialog.exec();
    return { dialog.result, dialog.skew };
}

ShellDialogs::OffsetChoice QtShellDialogs::ShowSyncDialog(QWidget* owner, double sync)
{
    SyncDialog dialog(owner);
    dialog.Init(sync);
    dialog.exec();
    return { dialog.result, dialog.sync };
}

void QtShellDialogs::ShowAboutBox(QWidget* owner)
{
    AboutFrm about(owner);
    about.exec();
}

short QtShellDialogs::ShowPPTConversionDialog(QWidget* owner, short selected)
{
    PPTConversionDialog dialog(owner);
    dialog.Init(selected);
    dialog.exec();
    return dialog.accepted ? dialog.selectedFormat : short(-1);
}

void QtShellDialogs::ShowPreview(QWidget* owner, const QString& file)
{
    ScriptPreviewWindow preview(owner);
    preview.open(file);
    preview.exec();
}

ShellDialogs::TrimChoice QtShellDialogs::ShowTrimVideo(
    QWidget* owner, const QString& file, double clipStart, double clipEnd, double markIn, double markOut)
{
    TrimVideo dialog({}, owner);
    dialog.Init(file, clipStart, clipEnd, markIn, markOut);
    if (dialog.Form_Load())
        dialog.exec();
    return { dialog.accepted, dialog.markIn, dialog.markOut };
}

short QtShellDialogs::ShowPost(QWidget* owner, PostHost& host, const QString& concatXML,
    const QString& sequenceXML, const QString& postXML, double sync)
{
    Post editor(host, {}, owner);
    editor.SetConcatXML(concatXML);
    editor.SetSequenceXML(sequenceXML);
    editor.SetPostData(postXML);
    editor.SetSync(sync);
    editor.exec();
    return editor.accepted;
}

ShellDialogs::Transcoded QtShellDialogs::ShowTranscoder(QWidget* owner, const QString& file,
                                                        const QString& mediaFolder)
{
    TranscodeDialog dialog(owner);
    dialog.Init(file, mediaFolder);
    dialog.exec();
    return {dialog.transcodedFile, dialog.cancelled()};
}

ShellDialogs::MultimediaChoice QtShellDialogs::ShowMultimediaDialog(
    QWidget* owner, const QString& xml, short mediaType, const MultimediaPreviewSource& preview)
{
    MultimediaDlg dialog(preview, owner);
    dialog.Init(xml, mediaType);
    dialog.exec();
    return { dialog.DialogResult, dialog.getXML() };
}

void QtShellDialogs::OpenLink(const QString& address) { ::OpenLink(address); }
