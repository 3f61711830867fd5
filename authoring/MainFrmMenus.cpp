// The window adapted to the open project and its edition, and the menu items
// addressed by control name.
#include "MainFrm.h"

#include "WindowPlacement.h"

#include "CaptureControl.h"
#include "PluginInterface.h"
#include "ScreenProvider.h"
#include "SettingsKey.h"
#include "ButtonPictures.h"
#include "TipDialog.h"
#include "TriStateButton.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVideoWidget>

namespace {

// Window sizes of the design, converted from twips at 15 twips a pixel.
constexpr int kSlidesWidth = 1030; // 15450 twips: room for the slide pictures
constexpr int kNarrowWidth = 365; // 5480 twips
constexpr int kProjectHeight = 757; // 11350 twips

} // namespace

bool MainFrm::remembered(const QHash<QString, bool>& list, const QString& name)
{
    return list.value(name.toLower(), false);
}

void MainFrm::setItemVisible(const char* name, bool visible)
{
    if (QAction* item = menuByName(QLatin1String(name)))
        item->setVisible(visible);
}

void MainFrm::ApplyProjectUI()
{
    if (project_.mediaType != 4) {
        services_.capture->InitCaptureSettings();
        services_.capture->setVisible(true);
    } else {
        services_.capture->setVisible(false);
    }

    if (settings_.interfaceFormat == QLatin1String(SettingsKeys::CustomerEditionFormat)) {
        setItemVisible("menuOptions", false);
        setItemVisible("menuFileOpenProject", false);
        setItemVisible("menuFileLoadSlides", false);
        MakeMenuHidden(QStringLiteral("menuFilePost"), true);
        setItemVisible("menuFileExport", false);
        setItemVisible("menuFileExportTo", false);
        setItemVisible("menuProject", false);
        showEncoderSettings_ = false;
        allowH264_ = false;
    }

    const bool audioOnly = project_.mediaType == 1;
    AudioOnlyPic->setVisible(audioOnly);
    SetMenuCaption(QStringLiteral("menuPopupSlideIndexImportVideo"),
        audioOnly ? QStringLiteral("Import Audio...") : QStringLiteral("Import Video..."));
    setItemVisible("menuOptionsVideoDeviceRefresh", !audioOnly);
    setItemVisible("N67", !audioOnly);

    SetMenuVisible(QStringLiteral("menuPopupSlideIndexScreenCapture"), true);
    SetMenuVisible(QStringLiteral("menuToolsMultimedia"), true);
    build_->SetPlayBuildButtons();
    if (plugins_)
        plugins_->OnProjectLoad();
    show();
}

void MainFrm::LoadButtonImages()
{
    const bool audioOnly = project_.mediaType == 1;
    scRecButton->setVisible(!audioOnly);
    scRecButton->move(146, scRecButton->y());
    for (TriStateButton* b : { recButton, stopButton })
        b->move(audioOnly ? 128 : 106, b->y());
    for (TriStateButton* b : { playButton, stopPlayButton })
        b->move(audioOnly ? 168 : 186, b->y());
    nextButton->move(audioOnly ? 208 : 226, nextButton->y());
    // Which picture set the record button shows: audio-only projects have their own.
    const int set = audioOnly ? 2 : 1;
    if (recButton->property("pictureSet").toInt() != set) {
        recButton->setProperty("pictureSet", set);
        setButtonFaces(recButton,
            audioOnly ? buttonFaces(QStringLiteral("record-audio"), QStringLiteral("audio-input-microphone"))
                      : buttonFaces(QStringLiteral("record-video"), QStringLiteral("media-record")));
    }
}

void MainFrm::LayoutWindow()
{
    nextButton->show();
    LoadButtonImages();
    const QSize screen = services_.screen->screenSize();
    // The remembered-hidden list still decides over these two.
    const bool slides = project_.syncType == 1;
    SetMenuVisible(QStringLiteral("menuFileLoadSlides"), slides);
    SetMenuVisible(QStringLiteral("N0"), slides);
    if (slides) {
        resize(kSlidesWidth, kProjectHeight);
        WindowPlacement::moveFrameTopLeftTo(this, {(screen.width() - kSlidesWidth) / 2, 0});
    } else {
        resize(kNarrowWidth, kProjectHeight);
        WindowPlacement::moveFrameTopLeftTo(this, {(screen.width() - kNarrowWidth) / 2, (screen.height() - kProjectHeight) / 2});
    }
    // The design's sizes and places are for the whole screen, without the frame and
    // the panels: the window is brought wholly onto what is available.
    WindowPlacement::keepOnScreen(this);
}

QRect MainFrm::tipsPlace()
{
    // Placed against the window as it is laid out on the screen.
    if (layout())
        layout()->activate();
    // Clear of the menu bar, the buttons, the notes' controls and the floating windows first,
    // then of the preview, the slide list and the slide.
    QList<QRect> alsoKeepClear;
    for (QWidget* part : {capturePreview_, static_cast<QWidget*>(MediaPlayer1), static_cast<QWidget*>(AudioOnlyPic),
             static_cast<QWidget*>(SlideIndexList), static_cast<QWidget*>(PictureFrame)})
        if (part && part->isVisible())
            alsoKeepClear << QRect(part->mapToGlobal(QPoint(0, 0)), part->size());
    return WindowPlacement::placeBesideOwner(tipDialog_, this, alsoKeepClear);
}

void MainFrm::updateScreenRecordButton()
{
    if (QAction* item = menuByName(QStringLiteral("menuPopupSlideIndexScreenCapture")))
        scRecButton->setEnabled(item->isVisible() && item->isEnabled());
}

void MainFrm::SetMenuVisible(const QString& name, bool visible)
{
    QAction* item = menuByName(name);
    if (!item)
        return;
    item->setVisible(remembered(rememberedHidden_, name) ? false : visible);
    if (project_.mediaType == 1
        && (name == QLatin1String("menuFilePost")
            || name == QLatin1String("menuPopupSlideIndexScreenCapture")))
        item->setVisible(false);
    if (project_.syncType == 0 && name == QLatin1String("menuToolsMultimedia"))
        item->setVisible(false);
    if (name == QLatin1String("menuPopupSlideIndexScreenCapture"))
        updateScreenRecordButton();
}

void MainFrm::SetMenuEnabled(const QString& menuName, bool enabled)
{
    QAction* item = menuByName(menuName);
    if (!item)
        return;
    item->setEnabled(remembered(rememberedDisabled_, menuName) ? false : enabled);
    if (menuName == QLatin1String("menuPopupSlideIndexScreenCapture"))
        updateScreenRecordButton();
}

void MainFrm::SetMenuCaption(const QString& name, const QString& caption)
{
    QAction* item = menuByName(name);
    if (item && item->text() != caption)
        item->setText(caption);
}

void MainFrm::MakeMenuHidden(const QString& name, bool hidden)
{
    rememberedHidden_.insert(name.toLower(), hidden);
    SetMenuVisible(name, !hidden);
}

void MainFrm::MakeMenuDisabled(const QString& name, bool disabled)
{
    rememberedDisabled_.insert(name.toLower(), disabled);
    SetMenuEnabled(name, !disabled);
}
