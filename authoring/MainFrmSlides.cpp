// The slide list, the slide on screen with its label and notes, deck import, slide timing
// and navigation with its keys, slide media commands and the speaker notes.
#include "MainFrm.h"

#include "TriStateButton.h"

#include "Cancelling.h"
#include "CaptureControl.h"
#include "ClipBuilderObject.h"
#include "FactsReading.h"
#include "MediaPlayer.h"
#include "Module1.h"
#include "PPT.h"
#include "Prompter.h"
#include "ShellDialogs.h"
#include "SlideImporter.h"
#include "SlideShow.h"
#include "SpeakerNotesFrm.h"
#include "StorageCall.h"
#include "Wait.h"
#include "WindowPlacement.h"
#include "WorkProgress.h"

#include "Automation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QPainter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSizePolicy>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// The slide picture size of a deck import.
constexpr int kSlideWidth = 640;
constexpr int kSlideHeight = 480;

// The length cell of a row takes the first colour when the slide's media is trimmed and the second
// when it is not.
const QColor kTrimmedColour(200, 150, 80);
const QColor kDurationColour(192, 192, 192);

// Shows a message with a single OK button over the owner, so there is no answer to hand back.
// Callers that need a choice go to the Prompter themselves.
void tell(QWidget* owner, const QString& text, Prompter::Icon icon = Prompter::Icon::Warning)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, icon);
}

// What the progress window of a deck import says is under way.
const QString kLoadSlidesTitle = QStringLiteral("Load Slides");
QString loadingSlides(const QString& deck)
{
    return QStringLiteral("Loading the slides of %1").arg(QFileInfo(deck).fileName());
}

// What the progress window of a media import says is under way.
QString readingFile(const QString& file)
{
    return QStringLiteral("Reading %1").arg(QFileInfo(file).fileName());
}

// Told when the user cancels a media import. It holds because the slide is changed only after the
// file has been opened and its length read.
const QString kSlideUnchanged = QStringLiteral("The slide is unchanged.");

// The four row pictures: not recorded, own recording, screen capture, imported media.
QIcon rowIcon(int kind)
{
    // One colour for each kind, counted from 1. Kind 2 takes the second colour, grey, and is also
    // drawn smaller, 6 pixels across instead of 10. The clamp below keeps a number outside 1 to 4
    // from reading past the array: 0 is drawn as kind 1.
    static const QColor colours[] = {QColor(200, 40, 40), QColor(160, 160, 160), QColor(40, 110, 200),
                                     QColor(40, 150, 60)};
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[std::clamp(kind, 1, 4) - 1]);
    if (kind == 2)
        painter.drawEllipse(QRectF(3, 3, 6, 6));
    else
        painter.drawEllipse(QRectF(1, 1, 10, 10));
    QIcon icon(picture);
    return icon;
}

// The order has to match the header labels and column widths set in createSlideWidgets.
enum Column { IconColumn = 0, IndexColumn = 1, LabelColumn = 2, LengthColumn = 3 };

// Whether the player opens a file, waiting a bounded time for it to load (the user's input
// waits with it, as in every wait).
bool playerOpens(MediaPlayer& player, const QString& file)
{
    waiting::Loop wait;
    bool opened = false;
    // Connected before open() is called, since a player may finish or fail while still inside that
    // call.
    const QMetaObject::Connection loaded = QObject::connect(&player, &MediaPlayer::loaded, [&] {
        opened = true;
        wait.quit();
    });
    const QMetaObject::Connection failed
        = QObject::connect(&player, &MediaPlayer::errorOccurred, [&wait] { wait.quit(); });
    player.open(file);
    // Waits only when open() has settled nothing yet. If the signal had already come, nothing
    // would be left to end the loop but the time limit.
    if (!player.isLoaded() && player.errorText().isEmpty()) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&wait] { wait.quit(); });
        // After 15 seconds the wait ends with opened still false, so a file that never reports
        // anything counts as one that cannot be opened.
        limit.start(15000);
        wait.exec();
    } else {
        opened = player.isLoaded();
    }
    // Both handlers refer to locals of this function while the player lives on, so they must be
    // gone before it returns.
    QObject::disconnect(loaded);
    QObject::disconnect(failed);
    // The file was opened only to see whether it can be; the player is left stopped either way.
    player.stop();
    return opened;
}

// The deck importer of the window with the import's progress window up while the deck is
// converted: its Cancel stops the conversion, and the window's other controls refuse
// clicks until it has gone, so that nothing starts in the middle of an import.
class ImportWithProgress : public SlideImporter {
public:
    // Keeps a reference to the real importer, which must outlive this object. importDeck makes one
    // on the stack for a single import.
    ImportWithProgress(SlideImporter& importer, QWidget* owner)
        : importer_(importer)
        , owner_(owner)
    {
    }
    office::DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
        office::PictureFormat format, const office::RunLimits& limits, const QString& pdfFolder) override
    {
        // The progress window lives exactly as long as this call, so it has gone by the time the
        // result is looked at.
        WorkProgress progress(owner_, kLoadSlidesTitle, loadingSlides(deck));
        office::RunLimits withCancel = limits;
        // The conversion now stops for the window's Cancel or for the caller's own request. A
        // caller that set no request of its own is allowed for by testing the function before
        // calling it.
        withCancel.cancelRequested = [&progress, &limits] {
            return progress.cancelRequested() || (limits.cancelRequested && limits.cancelRequested());
        };
        office::DeckExport exported
            = importer_.exportDeck(deck, pictureFolder, width, height, format, withCancel, pdfFolder);
        // A Cancel that came too late to stop a conversion does not count, because the export is
        // then ok. Once set, the flag stays set through later conversions of the same import.
        cancelled_ = cancelled_ || (!exported.ok() && progress.cancelRequested());
        return exported;
    }

    // Whether the user cancelled a conversion.
    bool cancelled() const { return cancelled_; }

private:
    SlideImporter& importer_;
    QWidget* owner_;
    bool cancelled_ = false;
};

} // namespace

// ---- Widgets -----------------------------------------------------------------

void MainFrm::createSlideWidgets(QWidget* central, QLayout* leftColumn)
{
    // The caller must pass a QVBoxLayout; the cast does not check it.
    auto* left = static_cast<QVBoxLayout*>(leftColumn);

    MediaPlayer1 = new QVideoWidget(central);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->setFixedSize(PlayerSize);
    MediaPlayer1->hide();
    left->addWidget(MediaPlayer1, 0, Qt::AlignHCenter);

    SlideIndexList = new QTreeWidget(central);
    SlideIndexList->setObjectName(QStringLiteral("SlideIndexList"));
    SlideIndexList->setColumnCount(4);
    SlideIndexList->setHeaderLabels({QStringLiteral("Cl"), QStringLiteral("Ind"), QStringLiteral("Label"),
                                     QStringLiteral("Len")});
    SlideIndexList->setRootIsDecorated(false);
    SlideIndexList->setUniformRowHeights(true);
    SlideIndexList->setSelectionMode(QAbstractItemView::SingleSelection);
    SlideIndexList->setSelectionBehavior(QAbstractItemView::SelectRows); // full-row selection
    SlideIndexList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SlideIndexList->setContextMenuPolicy(Qt::CustomContextMenu);
    SlideIndexList->header()->setStretchLastSection(false);
    // The four widths add up to 28 + 36 + 190 + 64 = 318, which fits the fixed 350 of the left
    // column.
    SlideIndexList->setColumnWidth(IconColumn, 28);
    SlideIndexList->setColumnWidth(IndexColumn, 36);
    SlideIndexList->setColumnWidth(LabelColumn, 190);
    SlideIndexList->setColumnWidth(LengthColumn, 64);
    left->addWidget(SlideIndexList);
    static_cast<QBoxLayout*>(left)->setStretchFactor(SlideIndexList, 1);
    // Connected to clicks and not to changes of the current row: ShowSlideInfo sets the current
    // row itself, and that must not be taken for a choice of the user, which would set slide times
    // during a recording.
    connect(SlideIndexList, &QTreeWidget::itemClicked, this, [this] { SlideIndexList_Click(); });
    connect(SlideIndexList, &QWidget::customContextMenuRequested, this, &MainFrm::SlideIndexList_RightClick);
    // A scroll of the list commits an open relabel box.
    connect(SlideIndexList->verticalScrollBar(), &QScrollBar::valueChanged, this, &MainFrm::slideRelabel_LostFocus);

    // A child of the viewport, so that it can be placed over a cell with the list's own item
    // coordinates and scrolls out of no other frame of reference.
    slideRelabel = new QLineEdit(SlideIndexList->viewport());
    slideRelabel->setObjectName(QStringLiteral("slideRelabel"));
    slideRelabel->hide();
    // The filter on the application further down sees this box as well, so a loss of focus can
    // arrive twice. The second time slideRelabel_LostFocus finds the box hidden and does nothing.
    slideRelabel->installEventFilter(this);

    auto* navigation = new QHBoxLayout;
    PrevPPT = new QPushButton(QStringLiteral("< Previous"), central);
    PrevPPT->setObjectName(QStringLiteral("PrevPPT"));
    NextPPT = new QPushButton(QStringLiteral("Next >"), central);
    NextPPT->setObjectName(QStringLiteral("NextPPT"));
    PrevPPT->hide();
    NextPPT->hide();
    // Hidden while a take records, they keep their room: the slide list stays where it is.
    for (QPushButton* button : {PrevPPT, NextPPT}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    navigation->addWidget(PrevPPT);
    navigation->addWidget(NextPPT);
    left->addItem(navigation);
    connect(PrevPPT, &QAbstractButton::clicked, this, &MainFrm::PrevPPT_Click);
    connect(NextPPT, &QAbstractButton::clicked, this, &MainFrm::NextPPT_Click);
    // These buttons are not made in this function, so they must exist before it runs or the
    // connections fail. nextButton shares the handler of NextPPT, and the record and stop buttons
    // share one toggle.
    connect(nextButton, &QAbstractButton::clicked, this, &MainFrm::NextPPT_Click);
    connect(recButton, &QAbstractButton::clicked, this, &MainFrm::ToggleRecording);
    connect(stopButton, &QAbstractButton::clicked, this, &MainFrm::ToggleRecording);
    connect(playButton, &QAbstractButton::clicked, this, &MainFrm::TogglePlayback);
    connect(stopPlayButton, &QAbstractButton::clicked, this, &MainFrm::TogglePlayback);

    // The slide pane: picture, label and notes; shown for projects with a deck.
    slidePane_ = new QWidget(central);
    slidePane_->setObjectName(QStringLiteral("slidePane"));
    auto* right = new QVBoxLayout(slidePane_);
    right->setContentsMargins(0, 0, 0, 0);
    PictureFrame = new QFrame(slidePane_);
    PictureFrame->setObjectName(QStringLiteral("PictureFrame"));
    PictureFrame->setFrameShape(QFrame::StyledPanel);
    // Slightly larger than the picture, to leave room for the frame's border. The room really left
    // inside is what pictureFrameSize reports.
    PictureFrame->setFixedSize(kSlideWidth + 4, kSlideHeight + 4);
    PictureFrame->setStyleSheet(QStringLiteral("QFrame#PictureFrame { background: #404040; }"));
    SlideShowImage = new QLabel(PictureFrame);
    SlideShowImage->setObjectName(QStringLiteral("SlideShow"));
    SlideShowImage->hide();
    LoadingSlidesMsg = new QLabel(QStringLiteral("Loading slides. Please wait..."), PictureFrame);
    LoadingSlidesMsg->setObjectName(QStringLiteral("LoadingSlidesMsg"));
    LoadingSlidesMsg->setStyleSheet(QStringLiteral("color: white; font-size: 14pt;"));
    // Sized before it is moved, as the centring below uses its width. It stands in no layout.
    LoadingSlidesMsg->adjustSize();
    LoadingSlidesMsg->move((PictureFrame->width() - LoadingSlidesMsg->width()) / 2, kSlideHeight / 2 - 30);
    LoadingSlidesMsg->hide();
    right->addWidget(PictureFrame, 0, Qt::AlignHCenter);

    auto* labelRow = new QHBoxLayout;
    Label = new QLabel(slidePane_);
    Label->setObjectName(QStringLiteral("Label"));
    QFont labelFont = Label->font();
    labelFont.setBold(true);
    Label->setFont(labelFont);
    labelRow->addWidget(Label, 1);
    Command1 = new QPushButton(QStringLiteral("Load"), slidePane_);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Load the slides of a deck again"));
    labelRow->addWidget(Command1);
    connect(Command1, &QAbstractButton::clicked, this, &MainFrm::LoadSlidesClicked);
    right->addLayout(labelRow);

    auto* notesRow = new QHBoxLayout;
    SpeakerNotes = new QPlainTextEdit(slidePane_);
    SpeakerNotes->setObjectName(QStringLiteral("SpeakerNotes"));
    SpeakerNotes->setPlaceholderText(QStringLiteral("Speaker notes"));
    notesRow->addWidget(SpeakerNotes, 1);
    auto* notesTools = new QVBoxLayout;
    FontSizeSlider = new QSlider(Qt::Vertical, slidePane_);
    FontSizeSlider->setObjectName(QStringLiteral("FontSizeSlider"));
    FontSizeSlider->setRange(8, 36);
    FontSizeSlider->setValue(10);
    FontSizeSlider->setToolTip(QStringLiteral("Font size of the notes"));
    notesTools->addWidget(FontSizeSlider, 1, Qt::AlignHCenter);
    ExpandSpeakerNotes = new QPushButton(QStringLiteral("Expand"), slidePane_);
    ExpandSpeakerNotes->setObjectName(QStringLiteral("ExpandSpeakerNotes"));
    notesTools->addWidget(ExpandSpeakerNotes);
    notesRow->addLayout(notesTools);
    right->addLayout(notesRow, 1);
    // The slide buttons and the notes' own controls stay within reach of the presenter
    // beside the floating windows.
    for (QWidget* button : {static_cast<QWidget*>(PrevPPT), static_cast<QWidget*>(NextPPT),
             static_cast<QWidget*>(Command1), static_cast<QWidget*>(FontSizeSlider),
             static_cast<QWidget*>(ExpandSpeakerNotes)})
        WindowPlacement::keepFloatingWindowsClearOf(button);
    // textChanged also comes when the program fills the box. showingSlideInfo_ is what tells such
    // a filling from typing.
    connect(SpeakerNotes, &QPlainTextEdit::textChanged, this, &MainFrm::SpeakerNotes_Change);
    connect(FontSizeSlider, &QSlider::valueChanged, this, &MainFrm::applyNotesFontSize);
    connect(ExpandSpeakerNotes, &QAbstractButton::clicked, this, &MainFrm::ExpandSpeakerNotes_Click);
    // The slider was given its value before it was connected, so the first size has to be applied
    // by hand.
    applyNotesFontSize();

    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(4, 4, 4, 4);
    auto* leftWidget = new QWidget(central);
    leftWidget->setObjectName(QStringLiteral("leftColumn"));
    // setLayout hands the widgets of the column over to leftWidget, whose fixed width then holds
    // for all of them. The slide pane takes the rest of the window.
    leftWidget->setLayout(left);
    leftWidget->setFixedWidth(350);
    columns->addWidget(leftWidget);
    columns->addWidget(slidePane_, 1);
    slidePane_->hide();

    PlaybackTimer = new QTimer(this);
    PlaybackTimer->setObjectName(QStringLiteral("PlaybackTimer"));
    // Ticks five times a second once started; it is not started here.
    PlaybackTimer->setInterval(200);
    connect(PlaybackTimer, &QTimer::timeout, this, &MainFrm::PlaybackTimer_Timer);

    // The window hears keys before its controls do.
    qApp->installEventFilter(this);
}

// Ties the commands of the slide list's popup menu to their handlers. A name that no menu item has
// is passed over without a message.
void MainFrm::connectSlideMenus()
{
    const auto on = [this](const char* name, void (MainFrm::*handler)()) {
        if (QAction* item = menuByName(QLatin1String(name)))
            connect(item, &QAction::triggered, this, handler);
    };
    on("menuPopupSlideIndexChangeLabel", &MainFrm::menuPopupSlideIndexChangeLabel_Click);
    on("menuPopupSlideIndexClearSlide", &MainFrm::menuPopupSlideIndexClearSlide_Click);
    on("menuPopupSlideIndexTrimVideo", &MainFrm::menuPopupSlideIndexTrimVideo_Click);
    on("menuPopupSlideIndexImportVideo", &MainFrm::menuPopupSlideIndexImportVideo_Click);
}

QMenu* MainFrm::slideIndexMenu() const { return findChild<QMenu*>(QStringLiteral("menuPopupSlideIndexMenu")); }

// Makes the window the view of the project's slides and shows the slide pane only when syncType is
// not 0. The project may have no slides yet; the pane is set all the same.
void MainFrm::attachSlides()
{
    if (project_.slides)
        project_.slides->setView(this);
    showSlidePane(project_.syncType != 0);
}

void MainFrm::showSlidePane(bool shown)
{
    // Equal to "already as wanted": hidden and asked to show gives true against true and goes on,
    // hidden and asked to hide returns. isHidden is used because isVisible would also be false
    // while the window itself is not on the screen.
    if (slidePane_->isHidden() != shown)
        return;
    slidePane_->setVisible(shown);
    // The pane widens the window at once: keep it on the screen, as when it was first shown.
    if (layout())
        layout()->activate();
    WindowPlacement::keepOnScreen(this);
}

// ---- The slide list ------------------------------------------------------------

void MainFrm::setDurationCell(QTreeWidgetItem* row, short n)
{
    const double d = project_.slides->GetDuration(n);
    if (d > 0) {
        row->setText(LengthColumn, FormatHMS(d));
        row->setForeground(
            LengthColumn, project_.slides->IsTrimmed(n) ? kTrimmedColour : kDurationColour);
    }
}

// Adds a row for each slide, then shows slide n. The rows go after those already there, so a
// caller that wants a fresh list clears it first, as ReloadPPT does.
void MainFrm::LoadSlideIndex(short n)
{
    if (!project_.slides)
        return;
    // The rows are made first and handed to the list at once: one by one, the
    // list would lay itself out again for each of up to 32,767 slides.
    const int count = project_.slides->count();
    const int first = SlideIndexList->topLevelItemCount();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        auto* row = new QTreeWidgetItem;
        formatSlideRow(row, short(first + i));
        row->setText(IndexColumn, QString::number(i));
        row->setText(LabelColumn, project_.slides->GetLabel(short(i)));
        setDurationCell(row, short(i));
        rows.append(row);
    }
    SlideIndexList->addTopLevelItems(rows);
    // Comes after the rows are in the list, because ShowSlideInfo can select only a row that
    // exists.
    project_.slides->ShowSlide(n);
    NextPPT->show();
    PrevPPT->show();
}

// Brings the picture and length of one row up to date after its content changed. A slide whose end
// time is 0 is left alone, so this cannot be used to show that a slide was emptied.
void MainFrm::UpdateSlideIndex(short n)
{
    if (!project_.slides || project_.slides->GetEndTime(n) == 0)
        return;
    // Slides are numbered from 1 and rows from 0: slide 3 is row 2. A number without a row gives
    // null.
    QTreeWidgetItem* row = SlideIndexList->topLevelItem(n - 1);
    if (!row)
        return;
    formatSlideRow(row, n);
    setDurationCell(row, n);
}

// Finds the slide's number from the place of the row, so the row must already be in the list; one
// outside it would give -1 + 1 = 0. LoadSlideIndex, whose rows are not in the list yet, passes the
// number itself.
void MainFrm::FormatSlideRow(QTreeWidgetItem* row)
{
    formatSlideRow(row, short(SlideIndexList->indexOfTopLevelItem(row) + 1));
}

// Chooses the row's picture. An end time of 0 means nothing recorded and gives picture 2, whatever
// the video type says; otherwise types 0, 1 and 2 give pictures 1, 3 and 4. An imported file,
// stored as type 2, thus gets picture 4, the green one.
void MainFrm::formatSlideRow(QTreeWidgetItem* row, short n)
{
    const double end = project_.slides->GetEndTime(n);
    int icon = 0;
    if (end == 0) {
        icon = 2;
    } else {
        switch (project_.slides->GetVideoType(n)) {
        case 0:
            icon = 1;
            break;
        case 1:
            icon = 3;
            break;
        case 2:
            icon = 4;
            break;
        default:
            return; // an unknown kind keeps the picture the row has
        }
    }
    row->setIcon(IconColumn, rowIcon(icon));
    // The number is kept with the picture because an icon cannot be asked which one it is.
    // Wherever an icon is set, this value is set with it.
    row->setData(IconColumn, Qt::UserRole, icon);
}

// Says whether there is at least one slide and tells the user when there is none. The action
// completes the sentence "There is no slide to ...", so it must be a verb phrase such as "move
// to".
bool MainFrm::slidesToWorkOn(const QString& action)
{
    if (project_.slides && project_.slides->count() > 0)
        return true;
    tell(this, QStringLiteral("There is no slide to %1: the project has no slides. Load Slides on the File menu "
                              "adds the slides of a presentation.")
                   .arg(action));
    return false;
}

// Appends an empty slide and its row. The project must have a slide list; at the limit it throws
// automation::Error and changes nothing.
void MainFrm::AddClipSlide()
{
    SlideShow& slides = *project_.slides;
    // Tested before the next number is narrowed to a short below.
    if (slides.count() >= SlideShow::MaxSlides)
        throw automation::Error(
            QStringLiteral("Overflow: a project holds at most %1 slides; no clip can be added").arg(SlideShow::MaxSlides));
    // A clip slide is appended after the last slide: it never replaces one.
    const short n = short(slides.count() + 1);
    // With three slides in the project the new one is number 4, labelled "Clip 4".
    slides.NewSlide(n, QString(), false, QStringLiteral("Clip %1").arg(n), QString(), QString());
    // The row is added only when the list is still too short, so a row that is already there is
    // not doubled. Naming the list as parent appends the new row at its end.
    if (SlideIndexList->topLevelItemCount() < n) {
        auto* row = new QTreeWidgetItem(SlideIndexList);
        row->setIcon(IconColumn, rowIcon(2));
        row->setData(IconColumn, Qt::UserRole, 2);
        row->setText(IndexColumn, QString::number(n));
        row->setText(LabelColumn, slides.GetLabel(n));
    }
}

// Shows the clicked slide and keeps recording or playback in step with it. Clicking slide 5 at
// 12.4 seconds while slide 2 is being recorded ends slide 2 at 12.4 and starts slide 5 at the same
// 12.4, so no time is lost between them.
void MainFrm::SlideIndexList_Click()
{
    QTreeWidgetItem* row = SlideIndexList->currentItem();
    if (!row || screenCapturing_ || !project_.slides)
        return;
    double t = 0;
    if (recording_) {
        t = currentRecordingTime();
        // Must come before ShowSlide: the end time goes to whichever slide is current. The start
        // time is set after it for the same reason.
        SetSlideEndTime(t);
    }
    project_.slides->ShowSlide(short(SlideIndexList->indexOfTopLevelItem(row) + 1));
    if (recording_)
        SetSlideStartTime(t);
    if (playing_) {
        // The timer rests while the slide and the media position disagree, and runs again once the
        // seek is done.
        PlaybackTimer->stop();
        seekToCurrentSlide();
        PlaybackTimer->start();
    } else {
        build_->SetPlayBuildButtons();
    }
}

// Makes the row under the pointer the current slide and opens the popup menu. The menu's commands
// work on the current slide, not on a row, so the selection has to come first.
void MainFrm::SlideIndexList_RightClick(const QPoint& position)
{
    if (recording_ || playing_ || screenCapturing_)
        return;
    QTreeWidgetItem* row = SlideIndexList->itemAt(position);
    if (!row)
        return;
    // SlideIndexList_Click reads the current item, so it is set here before the call.
    SlideIndexList->setCurrentItem(row);
    SlideIndexList_Click();
    // A slide without a media file has nothing to trim.
    SetMenuEnabled(QStringLiteral("menuPopupSlideIndexTrimVideo"),
        !project_.slides->GetVideoFilename(project_.slides->GetCurrentIndex()).isEmpty());
    if (QMenu* menu = slideIndexMenu())
        menu->popup(SlideIndexList->viewport()->mapToGlobal(position));
}

void MainFrm::menuPopupSlideIndexChangeLabel_Click()
{
    if (!project_.slides)
        return;
    // Remembered because the current slide may change while the box is open; the text still goes
    // to the slide it was opened for.
    relabelIndex_ = project_.slides->GetCurrentIndex();
    QTreeWidgetItem* row = SlideIndexList->topLevelItem(relabelIndex_ - 1);
    if (!row)
        return;
    const QRect cell = SlideIndexList->visualItemRect(row);
    const int left = SlideIndexList->header()->sectionViewportPosition(LabelColumn);
    slideRelabel->setText(row->text(LabelColumn));
    // Covers the label cell, moved 4 pixels to the right and narrowed by the same 4, so that its
    // right edge stays on the column's edge.
    slideRelabel->setGeometry(left + 4, cell.top(), SlideIndexList->columnWidth(LabelColumn) - 4, cell.height());
    slideRelabel->show();
    slideRelabel->raise();
    slideRelabel->setFocus();
}

// Commits the relabel box when it loses the focus or the list scrolls. With the box hidden it does
// nothing, so it may be called at any time.
void MainFrm::slideRelabel_LostFocus()
{
    if (!slideRelabel->isVisible())
        return;
    const QString text = slideRelabel->text();
    // Hidden first: the focus leaving the box on hiding must not commit twice.
    slideRelabel->hide();
    // An unchanged text is dropped, so opening the box and leaving it does not mark the project as
    // modified.
    if (project_.slides && text != project_.slides->GetLabel(relabelIndex_)) {
        project_.slides->SetLabel(relabelIndex_, text);
        if (QTreeWidgetItem* row = SlideIndexList->topLevelItem(relabelIndex_ - 1))
            row->setText(LabelColumn, text);
        // The label in the slide pane belongs to the current slide, which need not be the one just
        // renamed, so it is read afresh.
        Label->setText(project_.slides->GetLabel(project_.slides->GetCurrentIndex()));
        markSlidesChanged();
    }
}

// For changes to labels and notes. Changes to a slide's media set the video flag instead of the
// slides flag.
void MainFrm::markSlidesChanged()
{
    SetModified(true);
    SetSlidesDirty(true);
}

// ---- The slide on screen -------------------------------------------------------

QSize MainFrm::pictureFrameSize() const { return PictureFrame->contentsRect().size(); }

// Shows a picture at its own size, without scaling. topLeft counts from the inside of the frame;
// the offset of the border is added here.
void MainFrm::setPicture(const QImage& picture, const QPoint& topLeft)
{
    SlideShowImage->setPixmap(QPixmap::fromImage(picture));
    SlideShowImage->resize(picture.size());
    SlideShowImage->move(PictureFrame->contentsRect().topLeft() + topLeft);
    SlideShowImage->show();
}

// Hiding matters as much as clearing: shownPicture takes a hidden label to mean that there is no
// picture.
void MainFrm::clearPicture()
{
    SlideShowImage->clear();
    SlideShowImage->hide();
}

QImage MainFrm::shownPicture() const
{
    // isHidden is true only when the label itself was hidden. The picture is still returned while
    // the pane or window around it is not on the screen.
    if (SlideShowImage->isHidden())
        return {};
    return SlideShowImage->pixmap().toImage();
}

// Puts a slide's label and notes on the screen and selects its row. It does not set the picture.
// The notes and label are shown even when the slide has no row yet; only the selection is then
// left out.
void MainFrm::ShowSlideInfo(short currentIndex, const QString& label_str, const QString&,
    const QString& speakerNotes_str, bool updateIndexLabel)
{
    Label->setText(label_str);
    // Notes shown for another slide are not an edit of this one.
    showingSlideInfo_ = true;
    // Setting the text again would throw away the cursor position and the undo history, so equal
    // text is left alone.
    if (SpeakerNotes->toPlainText() != speakerNotes_str)
        SpeakerNotes->setPlainText(speakerNotes_str);
    // Follows the pane on purpose: an edit reported by the floating window stores what the pane
    // holds, which by now is the text of this slide.
    setFloatingNotes(speakerNotes_str);
    showingSlideInfo_ = false;
    QTreeWidgetItem* row = SlideIndexList->topLevelItem(currentIndex - 1);
    if (!row)
        return;
    if (updateIndexLabel)
        row->setText(LabelColumn, label_str);
    SlideIndexList->setCurrentItem(row);
    // This may scroll the list, and a scroll commits an open relabel box. The box keeps its own
    // slide number, so its text does not land on the slide now being shown.
    SlideIndexList->scrollToItem(row);
}

// ---- Deck import ---------------------------------------------------------------

void MainFrm::showLoadingMessage(bool shown)
{
    // The message stands where the slides will be.
    if (shown)
        showSlidePane(true);
    LoadingSlidesMsg->setVisible(shown);
    LoadingSlidesMsg->raise();
    if (shown) {
        // Override cursors are stacked, so each call with true needs one with false after it, or
        // the busy cursor stays.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        waiting::pump(); // the message is on the screen before the import starts
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Imports a deck into the target with the loading message and a progress window up. It returns
// false on failure with the reason in error, or on the user's cancel with error emptied. error
// must not be null.
bool MainFrm::importDeck(const QString& file, const QString& ext, const QString& mediaFolder, SlideShow& target,
    bool overWrite, QString* error, const QString& keptOnCancel)
{
    ImportWithProgress withProgress(*services_.slideImporter, this);
    PPT importer(withProgress, {});
    showLoadingMessage(true);
    const bool imported
        = importer.Import(file, mediaFolder, ext, kSlideWidth, kSlideHeight, target, overWrite, this, error);
    // Taken down before anything is told, so that the busy cursor is not left over the message.
    showLoadingMessage(false);
    if (!imported && withProgress.cancelled()) {
        // The user's own Cancel is no failure: they hear what was kept instead.
        error->clear();
        cancelling::tell(this, loadingSlides(file), keptOnCancel, kLoadSlidesTitle);
    }
    return imported;
}

// Imports into a slide show of its own and returns it, or null when the import failed or was
// cancelled. The project's present slides are not touched.
std::shared_ptr<SlideShow> MainFrm::ImportSlides(const QString& file, const QString& mediaFolder, QString* error)
{
    auto slides = std::make_shared<SlideShow>();
    slides->SetMediaPath(mediaFolder);
    if (!importDeck(file, QStringLiteral(".jpg"), mediaFolder, *slides, false, error,
            QStringLiteral("No project was created.")))
        return nullptr;
    return slides;
}

// Imports a deck over the slides the project has. The project's format, file name and flags are
// changed only once the import has succeeded.
void MainFrm::ReloadPPT(const QString& file)
{
    if (!project_.slides)
        return;
    const short format = services_.dialogs->ShowPPTConversionDialog(this, conversionFormat_);
    if (format < 0)
        return; // the dialog was closed: no import
    // Kept as the choice the dialog is given next time. A closed dialog returned above, so its
    // negative value is not stored.
    conversionFormat_ = format;
    static const char* const extensions[] = {".jpg", ".gif", ".png"};
    // Format 0 gives .jpg, 1 gives .gif and 2 gives .png; a larger number is taken as 2.
    const QString ext = QLatin1String(extensions[std::clamp<int>(format, 0, 2)]);
    QString error;
    if (!importDeck(file, ext, project_.mediaPath, *project_.slides, true, &error,
            QStringLiteral("The slides are unchanged."))) {
        if (!error.isEmpty()) // empty: the user chose to keep the slides, or cancelled
            tell(this, QStringLiteral("The slides of %1 were not imported. %2").arg(QDir::toNativeSeparators(file), error));
        return;
    }
    // Stored without the dot: ".png" becomes "png".
    project_.syncFormat = ext.mid(1);
    const short current = project_.slides->GetCurrentIndex();
    // LoadSlideIndex appends its rows, so the old ones must go first. The slide that was current
    // is then shown again.
    SlideIndexList->clear();
    LoadSlideIndex(current);
    project_.syncFile = file;
    SetModified(true);
    SetSlidesDirty(true);
}

void MainFrm::LoadSlidesClicked()
{
    const QString file = GetPowerpointFileName();
    if (!file.isEmpty())
        ReloadPPT(file);
}

// Takes the slides out of the project and empties what showed them. The project lets go of the
// slides first, so handlers called by the clearing below find none and return early.
void MainFrm::ClearPPT()
{
    project_.slides.reset();
    SlideIndexList->clear();
    clearPicture();
    // Without the flag, clearing the notes would run SpeakerNotes_Change, which fills the floating
    // notes window and would make one if there is none.
    showingSlideInfo_ = true;
    SpeakerNotes->clear();
    showingSlideInfo_ = false;
    Label->clear();
    PrevPPT->hide();
    NextPPT->hide();
    // The window is made with WA_DeleteOnClose, so closing it also deletes it.
    if (speakerNotesFrm_)
        speakerNotesFrm_->close();
}

// ---- Slide timing and navigation ------------------------------------------------

double MainFrm::currentRecordingTime() const
{
    // With media type 4 the clock is the position of the import player, or 0 before there is one.
    // Every other type uses the time of the running capture.
    if (project_.mediaType == 4)
        return importPlayer_ ? importPlayer_->position() : 0;
    return services_.capture->ElapsedCaptureTime();
}

// Ties the current slide to the media being recorded and sets where it starts in it. It does
// nothing outside a recording, so callers need not test for one.
void MainFrm::SetSlideStartTime(double& t)
{
    if (!recording_ || !project_.slides)
        return;
    SlideShow& slides = *project_.slides;
    const short cur = slides.GetCurrentIndex();
    // Type 0 goes with the file being captured and type 2 with an imported one. formatSlideRow
    // later picks the row's picture from this number.
    if (project_.mediaType != 4)
        slides.SetVideoFilename(cur, services_.capture->GetCurrentCaptureFileName(), true, 0);
    else
        slides.SetVideoFilename(cur, project_.importFile, false, 2);
    slides.SetStartTime(cur, t);
    // On the last slide of a deck there is nowhere to go. When syncType is 0 the button stays
    // enabled, because NextPPT_Click then adds a slide.
    if (project_.syncType != 0 && cur == slides.count())
        nextButton->setEnabled(false);
}

// Ends the current slide at t and updates its row. It must run before the current slide changes,
// and like SetSlideStartTime it does nothing outside a recording.
void MainFrm::SetSlideEndTime(double& t)
{
    if (!project_.slides || !recording_)
        return;
    const short cur = project_.slides->GetCurrentIndex();
    project_.slides->SetEndTime(cur, t);
    UpdateSlideIndex(cur);
}

// Moves to the next slide. During playback the media follows; during a recording the old slide
// ends and the new one starts at the same time. When neither is running, the two time calls do
// nothing and only the slide changes.
void MainFrm::NextPPT_Click()
{
    if (!project_.slides || !slidesToWorkOn(QStringLiteral("move to")))
        return;
    SlideShow& slides = *project_.slides;
    if (playing_) {
        PlaybackTimer->stop();
        slides.NextSlide();
        seekToCurrentSlide();
        PlaybackTimer->start();
        return;
    }
    // Read once and first, so that the time taken to add a slide is not counted and both slides
    // get the same value.
    double t = currentRecordingTime();
    // Without a deck the last slide gets a successor before the move. On slide 3 of 3, slide 4 is
    // appended, 3 ends at t and 4 starts at t.
    if (project_.syncType == 0 && slides.GetCurrentIndex() == slides.count())
        AddClipSlide();
    SetSlideEndTime(t);
    slides.NextSlide();
    SetSlideStartTime(t);
}

// Going back sets no slide times, unlike NextPPT_Click; only playback is moved along with the
// slide.
void MainFrm::PrevPPT_Click()
{
    if (!project_.slides)
        return;
    project_.slides->PrevSlide();
    if (playing_) {
        PlaybackTimer->stop();
        seekToCurrentSlide();
        PlaybackTimer->start();
    }
}

// Carries out a key that eventFilter has let through. Space moves on, Ctrl+R only starts a
// recording and Escape only ends one. As both use the same toggle, the tests of the recording
// state are what keep each to its one direction.
void MainFrm::HandleSlideKey(int key, Qt::KeyboardModifiers shift)
{
    // Other modifier bits, such as that of the keypad, are dropped so that the comparison with
    // Ctrl can be exact. Ctrl+Shift+R does not match.
    const Qt::KeyboardModifiers modifiers = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // On the last slide of a deck there is no next one, so during a recording space ends the take
    // instead.
    if (key == Qt::Key_Space) {
        if (project_.slides && project_.syncType != 0 && recording_
            && project_.slides->GetCurrentIndex() == project_.slides->count())
            ToggleRecording();
        else
            NextPPT_Click();
        return;
    }
    if (key == Qt::Key_R && modifiers == Qt::ControlModifier) {
        if (!recording_ && !playing_ && !screenCapturing_)
            ToggleRecording();
        return;
    }
    if (key == Qt::Key_Escape && recording_)
        ToggleRecording();
}

// Sees the events of the whole application. It commits the relabel box when the focus leaves it,
// and turns space, Escape and Ctrl+R into slide commands. With the focus on the slide list, the
// press of a space is swallowed and its release calls HandleSlideKey; in the notes box both go
// through and a space is typed.
bool MainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && watched == slideRelabel) {
        slideRelabel_LostFocus();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs and the floating notes window are windows of their own and keep their keys. Objects
    // that are not widgets are let through as well.
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool space = key->key() == Qt::Key_Space;
    const bool slideKey = space || key->key() == Qt::Key_Escape
        || (key->key() == Qt::Key_R && (key->modifiers() & Qt::ControlModifier));
    if (!slideKey)
        return false;
    // Key events reach the focused control first, so the first receiver is the control
    // that has the focus; a key it leaves goes on to its parents, where it is the same key.
    if (event == passedOnKey_.event && passedOnKey_.control && widget->isAncestorOf(passedOnKey_.control))
        return false;
    // Space belongs to the boxes that take text and to the two slide buttons.
    if (space && (widget == SpeakerNotes || widget == slideRelabel || widget == PrevPPT || widget == NextPPT)) {
        // Remembered with its event, so that a parent receiving the same key afterwards does not
        // take it for a slide command.
        passedOnKey_ = {event, widget};
        return false;
    }
    // Keys act when released; a space pressed must not also press a button or a row.
    if (event->type() == QEvent::KeyPress)
        return space;
    // A key held down sends repeated releases. They are swallowed, and only the real release at
    // the end acts.
    if (key->isAutoRepeat())
        return true;
    HandleSlideKey(key->key(), key->modifiers());
    return true;
}

// The player is made on first use and then kept. currentRecordingTime reads the same player but
// does not make one.
MediaPlayer& MainFrm::importPlayer()
{
    if (!importPlayer_)
        importPlayer_ = services_.players(nullptr);
    return *importPlayer_;
}

// ---- Slide media -----------------------------------------------------------------

bool MainFrm::ConfirmRecordOver(bool& clear)
{
    return confirmReplacingContent(
        QStringLiteral("You are about to record over existing content. Click OK to continue or Cancel to abort"), clear);
}

// Returns whether the current slide may be overwritten. The user is asked only when it has
// content, that is, an end time above 0. clear empties the slide after an OK; the media import
// passes false, because it may still fail and must then leave the slide as it was.
bool MainFrm::confirmReplacingContent(const QString& question, bool clear)
{
    if (!project_.slides)
        return true;
    const short cur = project_.slides->GetCurrentIndex();
    if (project_.slides->GetEndTime(cur) > 0) {
        if (Prompter::instance().message(
                this, question, {}, QMessageBox::Ok | QMessageBox::Cancel, Prompter::Icon::Question)
            != QMessageBox::Ok)
            return false;
        if (clear)
            project_.slides->ClearSlideContent(cur);
    }
    return true;
}

// Imports a media file into the current slide. The file is checked, confirmed, opened, converted
// if need be and measured before the slide is touched, so each early return leaves the slide as it
// was.
void MainFrm::menuPopupSlideIndexImportVideo_Click()
{
    if (!project_.slides)
        return;
    // Media type 1 asks for an audio file, every other type for a video.
    QString file = project_.mediaType == 1 ? GetMediaFilename() : GetVideoFilename();
    if (file.isEmpty())
        return;
    // Neither the player nor the converter is given a pipe or a device to wait on, and a share
    // that stopped answering is asked by a call of its own.
    const QString unreadable = storage::whyUnreadable(file);
    if (!unreadable.isEmpty()) {
        tell(this, QStringLiteral("The file cannot be imported: %1").arg(unreadable));
        return;
    }
    if (!confirmReplacingContent(QStringLiteral("This slide already has content. Importing the file replaces it. "
                                                 "Click OK to continue or Cancel to abort"),
            false))
        return;
    // A file the player cannot open is converted into the media folder first.
    if (!playerOpens(importPlayer(), file)) {
        const ShellDialogs::Transcoded converted = services_.dialogs->ShowTranscoder(this, file, project_.mediaPath);
        if (converted.cancelled) {
            cancelling::tell(this, QStringLiteral("Converting %1").arg(QFileInfo(file).fileName()), kSlideUnchanged,
                QStringLiteral("Transcoder"));
            return;
        }
        // The converted file has to pass the same test as the original. An empty name means that
        // the conversion gave no file.
        if (converted.file.isEmpty() || !playerOpens(importPlayer(), converted.file)) {
            tell(this, QStringLiteral("Could not load the selected file. No changes occurred"));
            return;
        }
        // From here on the converted file is the one measured and stored in the slide.
        file = converted.file;
    }
    double length = 0;
    if (QFileInfo(file).suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0) {
        try {
            length = ClipBuilderObject(project_.mediaPath).GetDuration(file);
        } catch (const automation::Error&) {
            // A failure is turned into length 0, and the test after both branches reports it.
            length = 0;
        }
    } else {
        // The file's length is read while a progress window shows how much of it has been
        // read; its Cancel ends the reading and leaves the slide as it was.
        const QString title = project_.mediaType == 1 ? QStringLiteral("Import Audio") : QStringLiteral("Import Video");
        bool cancelled = false;
        {
            // The progress window lives in this block only, so it has closed before the message
            // about a cancel appears.
            WorkProgress progress(this, title, readingFile(file));
            try {
                length = FactsReading::read(
                    QFileInfo(file).absoluteFilePath(), [&progress] { return progress.cancelRequested(); },
                    [&progress](qint64 bytesRead, qint64 fileSize) { progress.setProgress(bytesRead, fileSize); })
                             .seconds();
            } catch (const avs::MediaReadingCancelled&) {
                // Caught apart from other errors: a cancel is told as the user's own choice, not
                // as a file that could not be loaded.
                cancelled = true;
            } catch (const std::exception&) {
                length = 0;
            }
        }
        if (cancelled) {
            cancelling::tell(this, readingFile(file), kSlideUnchanged, title);
            return;
        }
    }
    // Written as a negation so that a length that is not a number is refused too.
    if (!(length > 0)) {
        tell(this, QStringLiteral("Could not load the selected file. No changes occurred"));
        return;
    }
    SlideShow& slides = *project_.slides;
    const short cur = slides.GetCurrentIndex();
    // The old content goes first, then the slide covers the whole file: one of 42.5 seconds gives
    // start 0 and end 42.5.
    slides.ClearSlideContent(cur);
    slides.SetVideoFilename(cur, file, false, 2);
    slides.SetStartTime(cur, 0);
    slides.SetEndTime(cur, length);
    UpdateSlideIndex(cur);
    // Without a deck, filling the last slide appends an empty one, so there is again a free slide
    // at the end.
    if (project_.syncType == 0 && cur == slides.count())
        AddClipSlide();
    SetModified(true);
    SetVideoDirty(true);
    build_->SetPlayBuildButtons();
}

// Lets the user trim the media of the current slide. Only the two offsets are stored; the start
// and end times stay as they are, so the trim can be changed later.
void MainFrm::menuPopupSlideIndexTrimVideo_Click()
{
    if (!project_.slides)
        return;
    SlideShow& slides = *project_.slides;
    const short cur = slides.GetCurrentIndex();
    // The preview is off while the dialog is open. Its place stays, blank: the slide list and
    // the rest of the window do not move behind the dialog.
    QPointer<QWidget> keptPlace = capturePreview_ && capturePreview_->isVisible() ? capturePreview_ : nullptr;
    // Saved so that the preview gets its own policy back afterwards. The pointer is a QPointer
    // because the widget could be destroyed while the dialog is open.
    const QSizePolicy policy = keptPlace ? keptPlace->sizePolicy() : QSizePolicy();
    if (keptPlace) {
        QSizePolicy keeping = policy;
        keeping.setRetainSizeWhenHidden(true);
        keptPlace->setSizePolicy(keeping);
    }
    services_.capture->setPreview(false);
    const ShellDialogs::TrimChoice choice = services_.dialogs->ShowTrimVideo(this, slides.GetVideoFilename(cur),
        slides.GetStartTime(cur), slides.GetEndTime(cur), slides.GetStartOffset(cur), slides.GetEndOffset(cur));
    // Without a result nothing is stored and no flag is set, but the preview is still switched
    // back on below.
    if (choice.result) {
        slides.SetStartOffset(cur, choice.g_startOffset);
        slides.SetEndOffset(cur, choice.g_endOffset);
        // Shows the new length, in the colour for trimmed media if the slide now counts as
        // trimmed.
        UpdateSlideIndex(cur);
        SetVideoDirty(true);
        SetModified(true);
    }
    services_.capture->setPreview(true);
    // Comes after the preview has been switched on again, so that its place is not given up in
    // between.
    if (keptPlace)
        keptPlace->setSizePolicy(policy);
}

// Empties the current slide but keeps the slide and its row. The user is asked only when there is
// content to lose.
void MainFrm::menuPopupSlideIndexClearSlide_Click()
{
    if (!project_.slides)
        return;
    const short cur = project_.slides->GetCurrentIndex();
    if (project_.slides->GetEndTime(cur) > 0
        && Prompter::instance().message(this,
               QStringLiteral("You are about to clear existing content. Click OK to continue or Cancel to abort"), {},
               QMessageBox::Ok | QMessageBox::Cancel, Prompter::Icon::Question)
            != QMessageBox::Ok)
        return;
    // The row is reset by hand: UpdateSlideIndex skips a slide whose end time is 0, and
    // setDurationCell would leave the old length standing.
    if (QTreeWidgetItem* row = SlideIndexList->topLevelItem(cur - 1)) {
        row->setIcon(IconColumn, rowIcon(2));
        row->setData(IconColumn, Qt::UserRole, 2);
        row->setText(LengthColumn, QString());
        row->setForeground(LengthColumn, kDurationColour);
    }
    project_.slides->ClearSlideContent(cur);
    SetModified(true);
    SetVideoDirty(true);
    build_->SetPlayBuildButtons();
}

// ---- Speaker notes ---------------------------------------------------------------

SpeakerNotesFrm& MainFrm::speakerNotesFrm()
{
    // Made on first use, filled with the notes of the current slide, and not shown here. Callers
    // that want it on the screen show it themselves.
    if (!speakerNotesFrm_) {
        speakerNotesFrm_ = new SpeakerNotesFrm(this);
        speakerNotesFrm_->setAttribute(Qt::WA_DeleteOnClose);
        WindowPlacement::floatBesideOwner(speakerNotesFrm_, this);
        connect(speakerNotesFrm_, &SpeakerNotesFrm::nextClicked, this, &MainFrm::Next_Vid_Click);
        connect(speakerNotesFrm_, &SpeakerNotesFrm::notesEdited, this, [this](const QString& text) {
            // Stores the text of the pane as it was before this edit. Copying the new text into
            // the pane below runs SpeakerNotes_Change, which then stores it and marks the slides
            // as changed.
            UpdateSpeakerNotes();
            // The pane and the window copy their text to each other. Both sides compare first,
            // which ends the exchange as soon as the two agree.
            if (SpeakerNotes->toPlainText() != text)
                SpeakerNotes->setPlainText(text);
        });
        speakerNotesFrm_->SpeakerNotes()->setPlainText(
            project_.slides ? project_.slides->GetSpeakerNotes(project_.slides->GetCurrentIndex()) : QString());
    }
    return *speakerNotesFrm_;
}

// Makes the floating window if there is none, without showing it.
void MainFrm::setFloatingNotes(const QString& text)
{
    QPlainTextEdit* box = speakerNotesFrm().SpeakerNotes();
    if (box->toPlainText() != text)
        box->setPlainText(text);
}

// Stores the text of the pane in the current slide. It sets no modified flag; SpeakerNotes_Change
// does that when the text really differs.
void MainFrm::UpdateSpeakerNotes()
{
    if (project_.slides && project_.slides->count() > 0)
        project_.slides->SetSpeakerNotes(project_.slides->GetCurrentIndex(), SpeakerNotes->toPlainText());
}

// Takes an edit of the notes in the pane to the slide and on to the floating window. While
// ShowSlideInfo or ClearPPT changes the box the flag is up and nothing is stored.
void MainFrm::SpeakerNotes_Change()
{
    if (showingSlideInfo_)
        return;
    const bool hasSlides = project_.slides && project_.slides->count() > 0;
    if (hasSlides) {
        const short cur = project_.slides->GetCurrentIndex();
        // Compared with the stored notes, so that text equal to them does not mark the project as
        // modified.
        if (project_.slides->GetSpeakerNotes(cur) != SpeakerNotes->toPlainText()) {
            UpdateSpeakerNotes();
            markSlidesChanged();
        }
    }
    // Without slides the floating window is emptied, though the pane keeps what was typed.
    setFloatingNotes(hasSlides ? project_.slides->GetSpeakerNotes(project_.slides->GetCurrentIndex()) : QString());
}

// Sets the size in the pane's box only; the floating window is not touched.
void MainFrm::applyNotesFontSize()
{
    QFont font = SpeakerNotes->font();
    font.setPointSize(short(FontSizeSlider->value()));
    SpeakerNotes->setFont(font);
}

void MainFrm::ExpandSpeakerNotes_Click()
{
    speakerNotesFrm().show();
    // Brings the window to the front when it was already open behind others.
    speakerNotesFrm().raise();
}
