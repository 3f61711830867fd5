/*
 * Runs the post-production dialog: four pages of widgets for intro, titles, outro and credits
 * beside a preview player. The widgets themselves hold the settings; document() gathers them into
 * a PostDocument and load() spreads one back over them. The constructor builds the pages, then the
 * player, and ends with Form_Load, which needs the finished widgets. Fields are checked when they
 * are left, so the actions that read them call commitFocusedField first. The full preview and the
 * per-section samples both end in play(), which renders a script to a file and opens that in the
 * player.
 */
#include "Post.h"

#include "AppPath.h"
#include "Automation.h"
#include "Cancelling.h"
#include "ClipBuilder.h"
#include "Module1.h"
#include "PostHost.h"
#include "PostSamples.h"
#include "PreviewFile.h"
#include "Prompter.h"
#include "QtMediaPlayer.h"
#include "SafeFile.h"
#include "WorkProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <cmath>

using PostFieldCheck::Rule;

namespace {

// Captions and patterns alternate, parted by bars, and the literals break in the middle of
// captions. An added type needs both its caption and its pattern, or the pairs after it shift.
const QString videoFilter = QStringLiteral(
    "Microsoft AVI (.avi)|*.avi|Windows Media Video (.wmv)|*.wmv|AVISynth Script (.avs)|*.avs|Advanced Streaming "
    "Format (.asf)|*.asf|Quicktime (.mov)|*.mov|All (*.*)|*.*|");
const QString imageFilter = QStringLiteral("JPEG (.jpg)|*.jpg|Bitmap (.bmp)|*.bmp|PNG (.png)|*.png|All (*.*)|*.*|");
const QString audioFilter = QStringLiteral(
    "Microsoft WAV (.wav)|*.wav|Windows Media Audio (.wma)|*.wma|MP3 (.mp3)|*.mp3|Microsoft AVI (.avi)|*.avi|Windows "
    "Media Video (.wmv)|*.wmv|AVISynth Script (.avs)|*.avs|Advanced Streaming Format (.asf)|*.asf|Quicktime "
    "(.mov)|*.mov|All (*.*)|*.*|");

// Shared by the failure paths of the preview and the samples, so that they look alike: a warning
// with a single OK button over the given window.
void tell(QWidget* owner, const QString& text)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, Prompter::Icon::Warning);
}

// Hands the widget back with its own type, so that creating, naming and storing fit in one
// expression. The names matter to the code: the constructor finds "Frame1" by name and the style
// sheet of the video backdrop selects "Picture1".
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& text = {}, int width = 0)
{
    auto* e = named(new QLineEdit(text, parent), name);
    // A width of 0 means no limit, which the file name boxes use to fill their column.
    if (width > 0)
        e->setMaximumWidth(width);
    return e;
}

// Borderless container for fields that are switched on and off together: the enabling rules hand
// such a frame to EnableControls instead of naming its fields.
QFrame* plainFrame(QWidget* parent, const char* name)
{
    auto* f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

// A file box with its "Browse" button on a row of `layout`.
QPushButton* browseRow(QGridLayout* layout, int row, QWidget* parent, const QString& label, QLineEdit* box,
    const char* buttonName)
{
    layout->addWidget(new QLabel(label, parent), row, 0);
    layout->addWidget(box, row, 1);
    auto* button = named(new QPushButton(QStringLiteral("Browse"), parent), buttonName);
    layout->addWidget(button, row, 2);
    // The caller connects the click, because the caller knows which title, extension and filter
    // the chooser needs.
    return button;
}

// A colour box with its "..." button.
QPushButton* colourRow(QGridLayout* layout, int row, QWidget* parent, const QString& label, QLineEdit* box,
    const char* buttonName)
{
    layout->addWidget(new QLabel(label, parent), row, 0);
    layout->addWidget(box, row, 1);
    auto* button = named(new QPushButton(QStringLiteral("..."), parent), buttonName);
    button->setMaximumWidth(30);
    layout->addWidget(button, row, 2);
    // Returned unconnected, like the button of browseRow; the page builders tie it to chooseColour
    // with the box it fills.
    return button;
}

// A partially checked box counts as not ticked, the same reading that the section switches use.
bool ticked(const QCheckBox* box) { return box->checkState() == Qt::Checked; }

// The credit list: Tab in a cell walks title, name, the next row's title and so on
// (Shift+Tab back), and Enter commits the cell being typed without reaching the dialog's
// default button.
class CreditList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        // MoveNext and MovePrevious are what Tab and Shift+Tab ask for; arrows, Home, End and the
        // rest keep the tree's own behaviour.
        if (!current.isValid() || (action != MoveNext && action != MovePrevious))
            return QTreeWidget::moveCursor(action, modifiers);
        const int columns = columnCount();
        // Cells are numbered row by row. With two columns, the name in row 1 is cell 1 * 2 + 1 =
        // 3; Tab makes it 4, which the division below turns into row 2, column 0, the next title.
        const int cell = current.row() * columns + current.column() + (action == MoveNext ? 1 : -1);
        // Before the first title and after the last name there is no cell to go to. The invalid
        // index says so, and the walk does not wrap round.
        if (cell < 0 || cell >= topLevelItemCount() * columns)
            return {};
        return model()->index(cell / columns, cell % columns);
    }
    // A cell opened by the program or a click becomes the current one, so that Tab
    // walks on from the cell being typed.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // editItem arrives with AllEditTriggers, while Qt's own clicks and keys bring their
        // specific trigger and pass straight on. NoUpdate moves the current cell without changing
        // the selection.
        if (index.isValid() && index != currentIndex() && trigger == AllEditTriggers)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        return QTreeWidget::edit(index, trigger, event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Key_Return is the main key and Key_Enter the one on the keypad, so both have to be
        // caught.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
};

// A family without the foundry that the system's font list adds where two foundries
// share a name ("Nimbus Sans [urw]"): the renderer asks for the family alone.
QString withoutFoundry(QString family)
{
    // Matches one bracketed part at the very end together with the spaces before it, so "Nimbus
    // Sans [urw]" becomes "Nimbus Sans" while brackets elsewhere in a name stay. Static, so the
    // pattern is compiled once.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
    return family.remove(foundry);
}

// The system's font families, each once.
QStringList fontFamilies()
{
    QStringList families;
    for (const QString& f : QFontDatabase::families()) {
        const QString family = withoutFoundry(f);
        // Two foundries' entries shrink to the same family, and the first one met is kept. The
        // comparison ignores case, as do the other font lookups here.
        if (!family.isEmpty() && !families.contains(family, Qt::CaseInsensitive))
            families.append(family);
    }
    return families;
}

// The font the renderer uses when a document names none: the family the system gives
// for it.
QString defaultFontFamily(const QStringList& families)
{
    const QString preferred = QStringLiteral("Arial");
    // Searching the list first returns the family in the list's own spelling, so that showFont
    // finds its entry.
    for (const QString& f : families)
        if (f.compare(preferred, Qt::CaseInsensitive) == 0)
            return f;
    // QFontInfo reports the font that is really used for the request, which is the system's
    // substitute where the preferred family is not installed. Should that come out empty, the
    // preferred name itself is returned, so the result is never empty.
    const QString resolved = withoutFoundry(QFontInfo(QFont(preferred)).family());
    return resolved.isEmpty() ? preferred : resolved;
}

// Shows `family` in a font box, its entry the list's current one where the list has it.
void showFont(QComboBox* box, const QString& family)
{
    // MatchFixedString compares the whole text without regard to case; findText gives -1 when the
    // list has no such family.
    const int entry = box->findText(family, Qt::MatchFixedString);
    if (entry >= 0)
        box->setCurrentIndex(entry);
    // Has to follow the index change, because choosing an entry puts the list's spelling into the
    // edit field and this restores the caller's. A family missing from the list is still shown,
    // since both font boxes are editable.
    box->setCurrentText(family);
}

} // namespace

// An empty `players` gives the dialog its own QtMediaPlayer; otherwise the factory supplies the
// player for the video widget. `host` is kept by reference and must outlive the dialog.
Post::Post(PostHost& host, PlayerFactory players, QWidget* parent)
    : QDialog(parent)
    , host_(host)
{
    setObjectName(QStringLiteral("Post"));
    setWindowTitle(QStringLiteral("Post Processing"));

    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    columns->addLayout(left);
    buildPreviewBlock(this);
    // buildPreviewBlock returns nothing, so its box is fetched by object name; changing the name
    // there would make this lookup yield null.
    left->addWidget(findChild<QGroupBox*>(QStringLiteral("Frame1")));
    PreviewButton = named(new QPushButton(QStringLiteral("Preview"), this), "Preview");
    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton");
    // Enter in a line edit clicks the default button, which is why the credit list keeps Enter to
    // itself.
    ok->setDefault(true);
    left->addWidget(PreviewButton);
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(ok);
    closeRow->addWidget(cancel);
    left->addLayout(closeRow);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    TabStrip1 = named(new QTabBar(this), "TabStrip1");
    // The number is the page's index in Frames and differs from the tab's position: the first tab
    // shows Frames[1] and the last one Frames[0]. Stored as tab data, it lets tabs be reordered
    // without touching the pages.
    const std::pair<const char*, int> tabs[] = {{"Intro", 1}, {"Titles", 2}, {"Outro", 3}, {"Credits", 0}};
    for (const auto& [caption, tag] : tabs) {
        const int i = TabStrip1->addTab(QLatin1String(caption));
        TabStrip1->setTabData(i, tag);
    }
    right->addWidget(TabStrip1);
    auto* pages = new QWidget(this);
    auto* stack = new QGridLayout(pages);
    stack->setContentsMargins(0, 0, 0, 0);
    // The section switches reach their page through frameIndex, so these values must agree with
    // the slots filled just below.
    intro_.frameIndex = 1;
    outro_.frameIndex = 3;
    Frames[1] = static_cast<QFrame*>(buildClipPage(intro_, false));
    Frames[2] = static_cast<QFrame*>(buildTitlesPage());
    Frames[3] = static_cast<QFrame*>(buildClipPage(outro_, true));
    Frames[0] = static_cast<QFrame*>(buildCreditsPage());
    for (QFrame* f : Frames) {
        f->setParent(pages);
        f->setFrameShape(QFrame::StyledPanel);
        // The pages share the room of the largest: the window opens at its full size and
        // keeps it from tab to tab, instead of growing past the screen with a larger page.
        QSizePolicy policy = f->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        f->setSizePolicy(policy);
        // All four pages lie in the same grid cell; Form_Load and TabStrip1_Click see to it that
        // one of them is visible.
        stack->addWidget(f, 0, 0);
    }
    right->addWidget(pages, 1);

    // Connected after the tabs and pages exist, because adding the first tab already emits
    // currentChanged, at a time when Frames is still unfilled.
    connect(TabStrip1, &QTabBar::currentChanged, this, &Post::TabStrip1_Click);
    connect(PreviewButton, &QPushButton::clicked, this, &Post::Preview_Click);
    connect(ok, &QPushButton::clicked, this, &Post::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &Post::CancelButton_Click);

    // Needs MediaPlayer1 from buildPreviewBlock, as either kind of player is given that widget for
    // its picture.
    if (players) {
        player_ = players(MediaPlayer1);
    } else {
        auto real = std::make_unique<QtMediaPlayer>();
        real->setVideoWidget(MediaPlayer1);
        player_ = std::move(real);
    }
    // play() returns before the file is known to be open, so the buttons and the slider wait for
    // this signal.
    connect(player_.get(), &MediaPlayer::loaded, this, [this] {
        setPlayerControlsEnabled(true);
        previewStatus->clear();
    });
    // A file that fails to open or breaks off while playing locks the controls and ends the
    // slider's polling; the text stays in the status label until a later file loads.
    connect(player_.get(), &MediaPlayer::errorOccurred, this, [this](const QString& text) {
        setPlayerControlsEnabled(false);
        mediaTimer->stop();
        previewStatus->setText(text);
    });
    connect(player_.get(), &MediaPlayer::finished, mediaTimer, &QTimer::stop);
    // A player that reports a position has the file open, whatever it said of loading.
    connect(player_.get(), &MediaPlayer::positionChanged, this, [this] {
        // The error test keeps a late position report from unlocking the controls of a failed
        // player. The button test leaves the frequent reports after the first with nothing to do.
        if (player_->errorText().isEmpty() && !playButton->isEnabled())
            setPlayerControlsEnabled(true);
    });

    // Kept in a member as a function, so chooseColour does not depend on this particular dialog.
    // An empty result means that the user dismissed it, which QColorDialog reports as an invalid
    // colour.
    chooseColour_ = [](QWidget* parent) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(Qt::white, parent);
        if (!c.isValid())
            return std::nullopt;
        return c;
    };
    Form_Load();
}

Post::~Post() = default;

// ---- Building the window -----------------------------------------------------------

void Post::buildPreviewBlock(QWidget* parent)
{
    auto* frame = named(new QGroupBox(QStringLiteral("Preview"), parent), "Frame1");
    auto* v = new QVBoxLayout(frame);
    auto* backdrop = named(new QFrame(frame), "Picture1");
    // The name in the selector confines the black to this frame; a rule without a selector would
    // be passed on to the child widgets too.
    backdrop->setStyleSheet(QStringLiteral("QFrame#Picture1 { background: black; }"));
    auto* backdropLayout = new QVBoxLayout(backdrop);
    backdropLayout->setContentsMargins(4, 4, 4, 4);
    MediaPlayer1 = named(new QVideoWidget(backdrop), "MediaPlayer1");
    // The same 320 by 240 that Preview_Click asks the script builder for, so change both together.
    MediaPlayer1->setFixedSize(320, 240);
    backdropLayout->addWidget(MediaPlayer1);
    v->addWidget(backdrop);
    mediaSlider = named(new QSlider(Qt::Horizontal, frame), "mediaSlider");
    // The slider counts ten-thousandths of the clip's length, whatever that length is.
    // mediaTimer_Timer and mediaSlider_Scroll convert with the same 10000.
    mediaSlider->setRange(0, 10000);
    v->addWidget(mediaSlider);
    auto* buttons = new QHBoxLayout;
    playButton = named(new QPushButton(QStringLiteral("Play"), frame), "playButton");
    pauseButton = named(new QPushButton(QStringLiteral("Pause"), frame), "pauseButton");
    stopButton = named(new QPushButton(QStringLiteral("Stop"), frame), "stopButton");
    playButton->setToolTip(QStringLiteral("Play"));
    pauseButton->setToolTip(QStringLiteral("Pause"));
    stopButton->setToolTip(QStringLiteral("Stop"));
    for (QPushButton* b : {playButton, pauseButton, stopButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    v->addLayout(buttons);
    previewStatus = named(new QLabel(frame), "previewStatus");
    previewStatus->setWordWrap(true);
    previewStatus->setMaximumWidth(330);
    v->addWidget(previewStatus);

    mediaTimer = named(new QTimer(this), "mediaTimer");
    // Five updates a second while something plays; the timer is started by Play and by play(), and
    // stopped by pause, stop, end, error and closing.
    mediaTimer->setInterval(200);
    connect(mediaTimer, &QTimer::timeout, this, &Post::mediaTimer_Timer);
    // sliderMoved is emitted when the user drags, not on setValue. With valueChanged, each tick of
    // the timer would send the player a seek.
    connect(mediaSlider, &QSlider::sliderMoved, this, &Post::mediaSlider_Scroll);
    // The player is created after this block is built, so the handlers look up player_ at the
    // moment of the click instead of capturing it here.
    connect(playButton, &QPushButton::clicked, this, [this] {
        player_->play();
        mediaTimer->start();
    });
    connect(pauseButton, &QPushButton::clicked, this, [this] {
        player_->pause();
        mediaTimer->stop();
    });
    connect(stopButton, &QPushButton::clicked, this, [this] {
        player_->stop();
        mediaTimer->stop();
        // With the timer stopped nothing else would bring the slider back, so it is returned to
        // the start by hand.
        mediaSlider->setValue(0);
    });
}

// Builds the intro and the outro page alike; `outro` selects captions and object names. The names
// do not follow one scheme for both pages, so each pair is written out. The widgets are stored in
// `p`, through which the shared handlers work.
QWidget* Post::buildClipPage(ClipPage& p, bool outro)
{
    auto* page = named(new QFrame(this), outro ? "Frames3" : "Frames1");
    auto* grid = new QGridLayout(page);
    p.show = named(new QCheckBox(outro ? QStringLiteral("Show Outro") : QStringLiteral("Show Intro"), page),
        outro ? "showOutro" : "showIntro");
    grid->addWidget(p.show, 0, 0, 1, 3);
    p.startTime = lineEdit(page, outro ? "outroStartTime" : "introStartTime", {}, 80);
    p.endTime = lineEdit(page, outro ? "outroEndTime" : "introEndTime", {}, 80);
    grid->addWidget(new QLabel(QStringLiteral("Start Time"), page), 1, 0);
    grid->addWidget(p.startTime, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("secs"), page), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("End Time"), page), 2, 0);
    grid->addWidget(p.endTime, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("secs"), page), 2, 2);

    // The three options exclude one another because they share `page` as their parent.
    p.typeVideo = named(new QRadioButton(QStringLiteral("Use Video"), page), outro ? "outroTypeVideo" : "IntroTypeVideo");
    p.typeImage
        = named(new QRadioButton(QStringLiteral("Use Image"), page), outro ? "outroTypeImage" : "IntroTypeImageOnly");
    p.typeImageAudio = named(new QRadioButton(QStringLiteral("Use Image and Audio"), page),
        outro ? "outroTypeImageAudio" : "IntroTypeImageAudio");
    // Set before the toggled handlers are connected and before the frames exist, since
    // clipType_Click goes through all three frames.
    p.typeVideo->setChecked(true);

    p.videoFrame = plainFrame(page, outro ? "OutroVideoFrame" : "IntroVideoFrame");
    auto* vg = new QGridLayout(p.videoFrame);
    p.videoName = lineEdit(p.videoFrame, outro ? "outroVideoName" : "introVideoName");
    auto* videoBrowse = browseRow(vg, 0, p.videoFrame, QStringLiteral("Video File"), p.videoName,
        outro ? "outroVideoBrowse" : "introVideoBrowse");

    p.imageFrame = plainFrame(page, outro ? "OutroImageFrame" : "IntroImageFrame");
    auto* ig = new QGridLayout(p.imageFrame);
    p.imageOnlyName = lineEdit(p.imageFrame, outro ? "outroImageOnlyName" : "introImageOnlyName");
    auto* imageBrowse = browseRow(ig, 0, p.imageFrame, QStringLiteral("Image File"), p.imageOnlyName,
        outro ? "outroImageOnlyBrowse" : "introImageOnlyBrowse");

    p.imageAudioFrame = plainFrame(page, outro ? "OutroImageAudioFrame" : "IntroImageAudioFrame");
    auto* ag = new QGridLayout(p.imageAudioFrame);
    p.imageWithAudioName = lineEdit(p.imageAudioFrame, outro ? "outroImageWithAudioName" : "introImageWithAudioName");
    p.audioName = lineEdit(p.imageAudioFrame, outro ? "outroAudioName" : "introAudioName");
    auto* imageAudioBrowse = browseRow(ag, 0, p.imageAudioFrame, QStringLiteral("Image File"), p.imageWithAudioName,
        outro ? "outroImageWithAudioBrowse" : "introImageWithAudioBrowse");
    auto* audioBrowse = browseRow(ag, 1, p.imageAudioFrame, QStringLiteral("Audio File"), p.audioName,
        outro ? "outroAdioBrowse" : "IntroAudioBrowse");

    // Rows 0 to 2 are taken. The three options and their frames fill rows 3 to 8, the Test button
    // gets 9, and row 10 takes the spare height.
    int row = 3;
    for (auto [option, frame] : {std::pair {p.typeVideo, p.videoFrame}, std::pair {p.typeImage, p.imageFrame},
             std::pair {p.typeImageAudio, p.imageAudioFrame}}) {
        grid->addWidget(option, row++, 0, 1, 3);
        grid->addWidget(frame, row++, 0, 1, 3);
    }
    p.test = named(new QPushButton(QStringLiteral("Test"), page), outro ? "TestOutro" : "TestIntro");
    grid->addWidget(p.test, row++, 0);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // The handlers capture `p` by reference and live as long as the widgets, so it has to be a
    // member of the dialog, as intro_ and outro_ are, and not a local.
    connect(p.show, &QCheckBox::stateChanged, this, [this, &p] { showClip_Click(p); });
    for (QRadioButton* option : {p.typeVideo, p.typeImage, p.typeImageAudio})
        connect(option, &QRadioButton::toggled, this, [this, &p](bool on) {
            // Choosing another option toggles two buttons, the old one off and the new one on.
            // Acting on the second alone runs the rule once, with the new choice in place.
            if (on)
                clipType_Click(p);
        });
    for (QLineEdit* time : {p.startTime, p.endTime})
        connect(time, &QLineEdit::editingFinished, this, [this, time] { check(time, Rule::ClipTime, {}); });
    // As with the other browse buttons, only a chosen file changes the box; the extension is
    // handed to the dialog along with the filter.
    connect(videoBrowse, &QPushButton::clicked, this, [this, &p] {
        chooseFile(p.videoName, QStringLiteral("Select Video"), QStringLiteral(".avi"), videoFilter);
    });
    connect(imageBrowse, &QPushButton::clicked, this, [this, &p] {
        chooseFile(p.imageOnlyName, QStringLiteral("Select Image"), QStringLiteral(".jpg"), imageFilter);
    });
    connect(imageAudioBrowse, &QPushButton::clicked, this, [this, &p] {
        chooseFile(p.imageWithAudioName, QStringLiteral("Select Image"), QStringLiteral(".jpg"), imageFilter);
    });
    connect(audioBrowse, &QPushButton::clicked, this, [this, &p] {
        chooseFile(p.audioName, QStringLiteral("Select Audio File"), QStringLiteral(".wav"), audioFilter);
    });
    connect(p.test, &QPushButton::clicked, this, outro ? &Post::TestOutro_Click : &Post::TestIntro_Click);
    return page;
}

QWidget* Post::buildTitlesPage()
{
    auto* page = named(new QFrame(this), "Frames2");
    auto* grid = new QGridLayout(page);
    showTitles = named(new QCheckBox(QStringLiteral("Show Titles"), page), "showTitles");
    grid->addWidget(showTitles, 0, 0, 1, 4);
    // These starting texts are more than decoration: SetPostData begins from document(), so a
    // section absent from the stored text ends up with what is put in here.
    titleDuration = lineEdit(page, "titleDuration", QStringLiteral("10"), 80);
    titleOffset = lineEdit(page, "titleOffset", QStringLiteral("0.0"), 80);
    grid->addWidget(new QLabel(QStringLiteral("Duration"), page), 1, 0);
    grid->addWidget(titleDuration, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("secs"), page), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Offset"), page), 2, 0);
    grid->addWidget(titleOffset, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("secs"), page), 2, 2);
    titleBase = named(new QComboBox(page), "titleBase");
    // Editable, so that load() can show a base the list does not contain, and document() gives it
    // back unchanged.
    titleBase->setEditable(true);
    titleBase->addItems({QStringLiteral("Intro"), QStringLiteral("Main"), QStringLiteral("Outro")});
    titleBase->setCurrentText(QStringLiteral("Main"));
    grid->addWidget(new QLabel(QStringLiteral("Base"), page), 3, 0);
    grid->addWidget(titleBase, 3, 1);
    TitleTypeText = named(new QRadioButton(QStringLiteral("Text"), page), "TitleTypeText");
    TitleTypeOverlay = named(new QRadioButton(QStringLiteral("Image"), page), "TitleTypeOverlay");
    // Checked while neither the frames nor the connections exist, for the same reason as on the
    // clip pages.
    TitleTypeText->setChecked(true);
    grid->addWidget(TitleTypeText, 4, 0);
    grid->addWidget(TitleTypeOverlay, 4, 1);

    TitleTextFrame = plainFrame(page, "TitleTextFrame");
    auto* tg = new QGridLayout(TitleTextFrame);
    titleTextText = named(new QPlainTextEdit(TitleTextFrame), "titleTextText");
    titleTextText->setMaximumHeight(60);
    tg->addWidget(new QLabel(QStringLiteral("Text"), TitleTextFrame), 0, 0);
    tg->addWidget(titleTextText, 0, 1, 1, 3);
    titleTextSize = lineEdit(TitleTextFrame, "titleTextSize", QStringLiteral("20"), 60);
    tg->addWidget(new QLabel(QStringLiteral("Size"), TitleTextFrame), 1, 0);
    tg->addWidget(titleTextSize, 1, 1);
    titleTextFont = named(new QComboBox(TitleTextFrame), "titleTextFont");
    titleTextFont->setEditable(true);
    tg->addWidget(new QLabel(QStringLiteral("Font"), TitleTextFrame), 2, 0);
    tg->addWidget(titleTextFont, 2, 1, 1, 3);
    titleTextColor = lineEdit(TitleTextFrame, "titleTextColor", QStringLiteral("FFFFFF"), 80);
    auto* textColourButton
        = colourRow(tg, 3, TitleTextFrame, QStringLiteral("Text Color"), titleTextColor, "titlesTextColorBrowse");
    titleTextHalo = lineEdit(TitleTextFrame, "titleTextHalo", {}, 80);
    auto* haloButton = colourRow(tg, 4, TitleTextFrame, QStringLiteral("Halo Color"), titleTextHalo, "haloTextColorBrowse");
    titleTextOpacity = lineEdit(TitleTextFrame, "titleTextOpacity", QStringLiteral("100"), 60);
    tg->addWidget(new QLabel(QStringLiteral("Opacity"), TitleTextFrame), 5, 0);
    tg->addWidget(titleTextOpacity, 5, 1);
    tg->addWidget(new QLabel(QStringLiteral("%"), TitleTextFrame), 5, 2);
    titleTextBold = named(new QCheckBox(QStringLiteral("Bold"), TitleTextFrame), "titleTextBold");
    titleTextItalic = named(new QCheckBox(QStringLiteral("Italic"), TitleTextFrame), "titleTextItalic");
    titleTextUnderlined = named(new QCheckBox(QStringLiteral("Underlined"), TitleTextFrame), "titleTextUnderlined");
    titleTextCentered = named(new QCheckBox(QStringLiteral("Centered"), TitleTextFrame), "titleTextCentered");
    // Ticked at the start, so Left and Top stay disabled until the user unticks it.
    titleTextCentered->setChecked(true);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* b : {titleTextBold, titleTextItalic, titleTextUnderlined, titleTextCentered})
        styles->addWidget(b);
    tg->addLayout(styles, 6, 0, 1, 4);
    // The two labels are members because titleTextCentered_Click greys them together with their
    // boxes.
    titlesLeftLabel = named(new QLabel(QStringLiteral("Left"), TitleTextFrame), "titlesLeftLabel");
    titlesTopLabel = named(new QLabel(QStringLiteral("Top"), TitleTextFrame), "titlesTopLabel");
    titleTextLeft = lineEdit(TitleTextFrame, "titleTextLeft", QStringLiteral("0"), 60);
    titleTextTop = lineEdit(TitleTextFrame, "titleTextTop", QStringLiteral("0"), 60);
    tg->addWidget(titlesLeftLabel, 7, 0);
    tg->addWidget(titleTextLeft, 7, 1);
    tg->addWidget(titlesTopLabel, 8, 0);
    tg->addWidget(titleTextTop, 8, 1);
    tg->setColumnStretch(3, 1);
    grid->addWidget(TitleTextFrame, 5, 0, 1, 4);

    TitleImageFrame = plainFrame(page, "TitleImageFrame");
    auto* og = new QGridLayout(TitleImageFrame);
    titleImageName = lineEdit(TitleImageFrame, "titleImageName");
    auto* imageBrowse = browseRow(og, 0, TitleImageFrame, QStringLiteral("Image File"), titleImageName, "titleImageBrowse");
    titleOverlayLeft = lineEdit(TitleImageFrame, "titleOverlayLeft", QStringLiteral("0"), 60);
    titleOverlayTop = lineEdit(TitleImageFrame, "titleOverlayTop", QStringLiteral("0"), 60);
    og->addWidget(new QLabel(QStringLiteral("Left"), TitleImageFrame), 1, 0);
    og->addWidget(titleOverlayLeft, 1, 1);
    og->addWidget(new QLabel(QStringLiteral("Top"), TitleImageFrame), 2, 0);
    og->addWidget(titleOverlayTop, 2, 1);
    titleOverlayTransColor = lineEdit(TitleImageFrame, "titleOverlayTransColor", {}, 80);
    auto* transButton = colourRow(og, 3, TitleImageFrame, QStringLiteral("Transparent Color"), titleOverlayTransColor,
        "titleOverlayTransSelect");
    titleOverlayTolerence = lineEdit(TitleImageFrame, "titleOverlayTolerence", QStringLiteral("100"), 60);
    og->addWidget(new QLabel(QStringLiteral("Tolerence"), TitleImageFrame), 4, 0);
    og->addWidget(titleOverlayTolerence, 4, 1);
    grid->addWidget(TitleImageFrame, 6, 0, 1, 4);

    auto* test = named(new QPushButton(QStringLiteral("Test"), page), "TestTitles");
    grid->addWidget(test, 7, 0);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(3, 1);

    connect(showTitles, &QCheckBox::stateChanged, this, &Post::showTitles_Click);
    // Both type buttons pass on just their switching on, so one change of type runs
    // titleType_Click a single time.
    connect(TitleTypeText, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            titleType_Click();
    });
    connect(TitleTypeOverlay, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            titleType_Click();
    });
    connect(titleTextCentered, &QCheckBox::stateChanged, this, &Post::titleTextCentered_Click);
    // The inner lambda stays with the connection after this helper is gone, so it copies the field
    // pointer, the rule and the reset text.
    const auto onLeave = [this](QLineEdit* field, Rule rule, const QString& reset) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, rule, reset] { check(field, rule, reset); });
    };
    onLeave(titleDuration, Rule::TitleDuration, QStringLiteral("10"));
    onLeave(titleOffset, Rule::TitleOffset, QStringLiteral("0"));
    onLeave(titleTextSize, Rule::FontSize, QStringLiteral("20"));
    onLeave(titleTextOpacity, Rule::Opacity, QStringLiteral("100"));
    onLeave(titleTextColor, Rule::Colour, QStringLiteral("FFFFFF"));
    // The halo and the transparent colour start out empty and have an empty reset text as well;
    // the text colour above resets to its starting FFFFFF.
    onLeave(titleTextHalo, Rule::Colour, {});
    onLeave(titleOverlayTransColor, Rule::Colour, {});
    connect(textColourButton, &QPushButton::clicked, this, [this] { chooseColour(titleTextColor); });
    connect(haloButton, &QPushButton::clicked, this, [this] { chooseColour(titleTextHalo); });
    connect(transButton, &QPushButton::clicked, this, [this] { chooseColour(titleOverlayTransColor); });
    connect(imageBrowse, &QPushButton::clicked, this, [this] {
        chooseFile(titleImageName, QStringLiteral("Select Image"), QStringLiteral(".jpg"), imageFilter);
    });
    connect(test, &QPushButton::clicked, this, &Post::TestTitles_Click);
    return page;
}

QWidget* Post::buildCreditsPage()
{
    auto* page = named(new QFrame(this), "Frames0");
    auto* grid = new QGridLayout(page);
    showCredits = named(new QCheckBox(QStringLiteral("Show Credits"), page), "showCredits");
    grid->addWidget(showCredits, 0, 0, 1, 2);
    creditListView = named(new CreditList(page), "creditListView");
    creditListView->setColumnCount(2);
    creditListView->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Name")});
    creditListView->setRootIsDecorated(false);
    // Qt's own triggers are a click on an already selected cell and the edit key. The itemClicked
    // handler further down adds the first click on a cell.
    creditListView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    creditListView->header()->setSectionResizeMode(QHeaderView::Stretch);
    // A header emits sectionClicked only for clickable sections, and sorting by column hangs on
    // that signal.
    creditListView->header()->setSectionsClickable(true);
    creditListView->setMinimumHeight(140);
    grid->addWidget(creditListView, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    // The order counts: the buttons are collected in this sequence and connected below by
    // position, 0 for Add to 4 for Move Down.
    const std::pair<const char*, const char*> names[]
        = {{"AddCredit", "Add"}, {"EditCredit", "Edit"}, {"DeleteCredit", "Delete"}, {"moveUpCredit", "Move Up"},
            {"moveDownCredit", "Move Down"}};
    QList<QPushButton*> listButtons;
    for (const auto& [name, caption] : names) {
        auto* b = named(new QPushButton(QLatin1String(caption), page), name);
        buttons->addWidget(b);
        listButtons << b;
    }
    grid->addLayout(buttons, 2, 0, 1, 2);

    auto* font = named(new QGroupBox(QStringLiteral("Font"), page), "Frame2");
    // Kept in a member, as is Frame3, because the enabling rules address the two groups by calls
    // of their own besides the one for the page.
    Frame2 = font;
    auto* fg = new QGridLayout(font);
    creditFontCombo = named(new QComboBox(font), "creditFontCombo");
    creditFontCombo->setEditable(true);
    fg->addWidget(new QLabel(QStringLiteral("Name"), font), 0, 0);
    fg->addWidget(creditFontCombo, 0, 1, 1, 2);
    creditSize = lineEdit(font, "creditSize", QStringLiteral("20"), 60);
    fg->addWidget(new QLabel(QStringLiteral("Size"), font), 1, 0);
    fg->addWidget(creditSize, 1, 1);
    creditTextColor = lineEdit(font, "creditTextColor", QStringLiteral("FFFFFF"), 80);
    auto* textButton = colourRow(fg, 2, font, QStringLiteral("Text Color"), creditTextColor, "creditTextColorSelect");
    creditHaloColor = lineEdit(font, "creditHaloColor", QStringLiteral("000000"), 80);
    auto* haloButton = colourRow(fg, 3, font, QStringLiteral("Halo Color"), creditHaloColor, "creditHaloColorSelect");
    grid->addWidget(font, 3, 0);

    auto* advanced = named(new QGroupBox(QStringLiteral("Advanced"), page), "Frame3");
    Frame3 = advanced;
    auto* ag = new QGridLayout(advanced);
    creditSpeed = named(new QComboBox(advanced), "creditSpeed");
    // The list offers four speeds, but a stored document may hold another one, which the editable
    // box can show and return.
    creditSpeed->setEditable(true);
    creditSpeed->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8")});
    creditSpeed->setCurrentText(QStringLiteral("1"));
    creditSpeed->setToolTip(QStringLiteral("Credit scroll speed"));
    ag->addWidget(new QLabel(QStringLiteral("Speed"), advanced), 0, 0);
    ag->addWidget(creditSpeed, 0, 1);
    creditSpacing = lineEdit(advanced, "creditSpacing", QStringLiteral("2.5"), 60);
    creditSpacing->setToolTip(QStringLiteral("Distance between lines of text"));
    ag->addWidget(new QLabel(QStringLiteral("Spacing"), advanced), 1, 0);
    ag->addWidget(creditSpacing, 1, 1);
    creditEdgeWidth = lineEdit(advanced, "creditEdgeWidth", QStringLiteral("10"), 60);
    creditEdgeWidth->setToolTip(
        QStringLiteral("Number of pixels between the left and right edges of the video and the credits"));
    ag->addWidget(new QLabel(QStringLiteral("Edges"), advanced), 2, 0);
    ag->addWidget(creditEdgeWidth, 2, 1);
    creditOffset = lineEdit(advanced, "creditOffset", QStringLiteral("0.0"), 60);
    creditOffset->setToolTip(QStringLiteral("Amount of time between the end of the video and the start of the "
                                            "credits. Negative values cause the credits to begin to  roll before the "
                                            "video has finished."));
    ag->addWidget(new QLabel(QStringLiteral("Time Shift"), advanced), 3, 0);
    ag->addWidget(creditOffset, 3, 1);
    grid->addWidget(advanced, 3, 1);

    auto* test = named(new QPushButton(QStringLiteral("Test"), page), "TestCredits");
    grid->addWidget(test, 4, 0);
    grid->setRowStretch(5, 1);

    connect(showCredits, &QCheckBox::stateChanged, this, &Post::showCredits_Click);
    connect(listButtons[0], &QPushButton::clicked, this, &Post::AddCredit_Click);
    connect(listButtons[1], &QPushButton::clicked, this, &Post::EditCredit_Click);
    connect(listButtons[2], &QPushButton::clicked, this, &Post::DeleteCredit_Click);
    connect(listButtons[3], &QPushButton::clicked, this, &Post::moveUpCredit_Click);
    connect(listButtons[4], &QPushButton::clicked, this, &Post::moveDownCredit_Click);
    connect(creditListView->header(), &QHeaderView::sectionClicked, this, &Post::creditListView_ColumnClick);
    // A click on a cell opens its text for editing: the title or the name.
    connect(creditListView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        creditListView->editItem(item, column);
    });
    const auto onLeave = [this](QLineEdit* field, Rule rule, const QString& reset) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, rule, reset] { check(field, rule, reset); });
    };
    onLeave(creditOffset, Rule::CreditOffset, QStringLiteral("0.0"));
    onLeave(creditSpacing, Rule::CreditSpacing, QStringLiteral("2.5"));
    onLeave(creditSize, Rule::FontSize, QStringLiteral("20"));
    onLeave(creditEdgeWidth, Rule::EdgeWidth, QStringLiteral("10"));
    onLeave(creditTextColor, Rule::Colour, QStringLiteral("FFFFFF"));
    onLeave(creditHaloColor, Rule::Colour, QStringLiteral("000000"));
    connect(textButton, &QPushButton::clicked, this, [this] { chooseColour(creditTextColor); });
    connect(haloButton, &QPushButton::clicked, this, [this] { chooseColour(creditHaloColor); });
    connect(test, &QPushButton::clicked, this, &Post::TestCredits_Click);
    return page;
}

void Post::Form_Load()
{
    // Must name the page left visible at the end of this method, because TabStrip1_Click hides
    // Frames[currentTab] before it shows the next one.
    currentTab = 1;
    mediaTimer->stop();
    // Nothing is loaded yet; the player's signals unlock the controls later.
    setPlayerControlsEnabled(false);
    const QStringList fonts = fontFamilies();
    creditFontCombo->addItems(fonts);
    titleTextFont->addItems(fonts);
    const QString font = defaultFontFamily(fonts);
    // Follows the filling of the lists, since adding entries to an empty combo box makes the first
    // one current and would replace the default font.
    showFont(creditFontCombo, font);
    showFont(titleTextFont, font);

    // Every section starts switched off, only its switch usable.
    EnableControls(this, false, Frames[0]);
    EnableControls(this, false, Frame2, true);
    EnableControls(this, false, Frame3, true);
    // Comes after the calls that disable the page, so that the section can still be switched on.
    showCredits->setEnabled(true);
    for (ClipPage* p : {&intro_, &outro_}) {
        EnableControls(this, false, Frames[p->frameIndex]);
        for (QFrame* f : {p->videoFrame, p->imageFrame, p->imageAudioFrame})
            EnableControls(this, false, f, true);
        p->show->setEnabled(true);
    }
    EnableControls(this, false, Frames[2]);
    EnableControls(this, false, TitleTextFrame, true);
    EnableControls(this, false, TitleImageFrame, true);
    showTitles->setEnabled(true);

    for (int i = 0; i < 4; ++i)
        Frames[i]->setVisible(i == 1);
    // Position 0 carries the tag 1, so the strip, currentTab and the visible frame agree from the
    // start.
    TabStrip1->setCurrentIndex(0);
}

// ---- Enabling rules ------------------------------------------------------------------

void Post::showClip_Click(ClipPage& p)
{
    // Runs whenever the section's switch changes, whether by the user or by loadClip.
    const bool on = p.show->checkState() == Qt::Checked;
    EnableControls(this, on, Frames[p.frameIndex]);
    const std::pair<QRadioButton*, QFrame*> types[]
        = {{p.typeVideo, p.videoFrame}, {p.typeImage, p.imageFrame}, {p.typeImageAudio, p.imageAudioFrame}};
    for (const auto& [option, frame] : types) {
        // Switching off disables all three frames. Switching on enables the frame of the selected
        // type alone; with no type selected, none is enabled.
        if (!on)
            EnableControls(this, false, frame, true);
        else if (option->isChecked())
            EnableControls(this, true, frame, true);
    }
    // Set last, whatever the page call did to it: a switch that greyed itself could not turn the
    // section on again.
    p.show->setEnabled(true);
}

void Post::clipType_Click(ClipPage& p)
{
    // Each frame follows its own option. When no option is checked, as loadClip arranges for a
    // clip without a kind, all three frames are disabled.
    const std::pair<QRadioButton*, QFrame*> types[]
        = {{p.typeVideo, p.videoFrame}, {p.typeImage, p.imageFrame}, {p.typeImageAudio, p.imageAudioFrame}};
    for (const auto& [option, frame] : types)
        EnableControls(this, option->isChecked(), frame, true);
}

void Post::showTitles_Click()
{
    const bool on = showTitles->checkState() == Qt::Checked;
    EnableControls(this, on, Frames[2]);
    if (!on) {
        EnableControls(this, false, TitleImageFrame, true);
        EnableControls(this, false, TitleTextFrame, true);
    } else {
        // The two types are tested separately because a loaded document may select neither, in
        // which case both frames stay off.
        if (TitleTypeOverlay->isChecked())
            EnableControls(this, true, TitleImageFrame, true);
        if (TitleTypeText->isChecked()) {
            EnableControls(this, true, TitleTextFrame, true);
            // Enabling the whole text frame has also enabled Left and Top, so the centring rule
            // must be applied again afterwards.
            titleTextCentered_Click();
        }
    }
    showTitles->setEnabled(true);
}

void Post::titleType_Click()
{
    // Both frames are set on each call, so the one left behind is disabled in the same step as the
    // new one is enabled.
    EnableControls(this, TitleTypeOverlay->isChecked(), TitleImageFrame, true);
    EnableControls(this, TitleTypeText->isChecked(), TitleTextFrame, true);
    if (TitleTypeText->isChecked())
        titleTextCentered_Click();
}

void Post::titleTextCentered_Click()
{
    // A position makes sense just for text that is not centred. Any state other than plainly
    // unchecked counts as centred here.
    const bool free = titleTextCentered->checkState() == Qt::Unchecked;
    for (QWidget* w : std::initializer_list<QWidget*> {titlesLeftLabel, titlesTopLabel, titleTextLeft, titleTextTop})
        w->setEnabled(free);
}

void Post::showCredits_Click()
{
    const bool on = showCredits->checkState() == Qt::Checked;
    // Credits have no type to choose, so the page and both of its groups simply follow the switch.
    EnableControls(this, on, Frames[0]);
    EnableControls(this, on, Frame2, true);
    EnableControls(this, on, Frame3, true);
    showCredits->setEnabled(true);
}

void Post::TabStrip1_Click(int tabIndex)
{
    // The tab bar reports -1 when it has no current tab.
    if (tabIndex < 0)
        return;
    // Translates position into page: the Credits tab sits at position 3 and carries the tag 0, so
    // from the intro Frames[1] is hidden and Frames[0] shown.
    const int n = TabStrip1->tabData(tabIndex).toInt();
    // The range test protects the indexing of Frames below, and a tab whose page is already
    // showing changes nothing.
    if (n == currentTab || n < 0 || n > 3)
        return;
    // Hidden first, so that the two pages are not visible together in the cell they share.
    Frames[currentTab]->hide();
    Frames[n]->show();
    currentTab = short(n);
}

// ---- The document ----------------------------------------------------------------------

void Post::SetPostData(const QString& text)
{
    // A trial reading into a blank document tells whether the text is usable before any widget is
    // touched.
    PostDocument doc;
    switch (doc.read(text)) {
    case PostDocument::ReadResult::Empty:
        // A project without settings is normal: the window keeps its initial state and OK will not
        // ask about replacing anything.
        return;
    case PostDocument::ReadResult::Corrupt:
        // The flag makes OK ask before the unreadable text is replaced by what the window shows.
        unreadStoredText_ = true;
        Prompter::instance().message(this, QStringLiteral("Post definition is corrupt "), {}, QMessageBox::Ok);
        return;
    case PostDocument::ReadResult::NoVersion:
        // No message in this case, but the same question on OK.
        unreadStoredText_ = true;
        return;
    case PostDocument::ReadResult::Read:
        break;
    }
    // Only the sections present are read; the others keep the window's initial state.
    PostDocument initial = document();
    // The rows come from the text alone. Those already in the window do not carry over, not even
    // when the text has no credits section.
    initial.credits.list.clear();
    // The second reading lays the stored sections over the window's present values, and load()
    // then writes the whole back to the widgets.
    initial.read(text);
    load(initial);
}

void Post::loadClip(ClipPage& p, const PostDocument::Clip& c)
{
    using Kind = PostDocument::Clip::Kind;
    // Changing the box fires showClip_Click, so the enabling follows without a call here; the
    // radio buttons below work the same way through clipType_Click.
    p.show->setChecked(c.show);
    p.startTime->setText(c.start);
    p.endTime->setText(c.end);
    switch (c.kind) {
    // Just the file boxes of the stored kind are filled; the boxes of the other kinds keep their
    // text.
    case Kind::Video:
        p.typeVideo->setChecked(true);
        p.videoName->setText(c.videoName);
        break;
    case Kind::Image:
        p.typeImage->setChecked(true);
        p.imageOnlyName->setText(c.imageName);
        break;
    case Kind::ImageAudio:
        p.typeImageAudio->setChecked(true);
        p.imageWithAudioName->setText(c.imageWithAudioName);
        p.audioName->setText(c.audioName);
        break;
    case Kind::None:
        // No option selected.
        for (QRadioButton* option : {p.typeVideo, p.typeImage, p.typeImageAudio}) {
            // A button in an exclusive group cannot be unchecked while it is the checked one, so
            // the exclusion is lifted for the moment of clearing.
            option->setAutoExclusive(false);
            option->setChecked(false);
            option->setAutoExclusive(true);
        }
        // Called directly because the toggled handlers ignore a button that goes off, and here
        // none goes on.
        clipType_Click(p);
        break;
    }
}

// Writes a whole document into the widgets. Setting text does not emit editingFinished, so the
// field checks stay out of it and stored values appear as they are until a field is left.
void Post::load(const PostDocument& doc)
{
    loadClip(intro_, doc.intro);

    const PostDocument::Titles& t = doc.titles;
    showTitles->setChecked(t.show);
    titleOffset->setText(t.offset);
    titleBase->setCurrentText(t.base);
    titleDuration->setText(t.duration);
    if (t.type == PostDocument::Titles::Type::Text)
        TitleTypeText->setChecked(true);
    else if (t.type == PostDocument::Titles::Type::Image)
        TitleTypeOverlay->setChecked(true);
    else {
        // Clears both options in the manner of loadClip, lifting the exclusion briefly, and then
        // applies the rule by hand.
        for (QRadioButton* option : {TitleTypeText, TitleTypeOverlay}) {
            option->setAutoExclusive(false);
            option->setChecked(false);
            option->setAutoExclusive(true);
        }
        titleType_Click();
    }
    titleTextBold->setChecked(t.bold);
    titleTextUnderlined->setChecked(t.underlined);
    titleTextItalic->setChecked(t.italic);
    titleTextCentered->setChecked(t.centered);
    titleTextLeft->setText(t.left);
    titleTextTop->setText(t.top);
    titleTextSize->setText(t.size);
    titleTextOpacity->setText(t.opacity);
    titleTextColor->setText(t.textColor);
    titleTextHalo->setText(t.haloColor);
    showFont(titleTextFont, t.font);
    // The document keeps CR LF line ends while the edit box works with LF alone; document() turns
    // them back, so "A\r\nB" survives the round trip.
    titleTextText->setPlainText(QString(t.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    titleOverlayLeft->setText(t.imageLeft);
    titleOverlayTop->setText(t.imageTop);
    titleOverlayTolerence->setText(t.tolerence);
    titleOverlayTransColor->setText(t.transColor);
    titleImageName->setText(t.imageName);

    loadClip(outro_, doc.outro);

    const PostDocument::Credits& c = doc.credits;
    showCredits->setChecked(c.show);
    creditOffset->setText(c.offset);
    creditSize->setText(c.size);
    showFont(creditFontCombo, c.font);
    creditTextColor->setText(c.textColor);
    creditHaloColor->setText(c.haloColor);
    creditEdgeWidth->setText(c.padding);
    creditSpacing->setText(c.spacing);
    creditSpeed->setCurrentText(c.speed);
    // Emptied before the rows are added, or a second load would append its credits to those of the
    // first.
    creditListView->clear();
    for (const PostDocument::Credit& credit : c.list)
        appendCredit(credit.title, credit.name);
}

PostDocument::Clip Post::clipOf(const ClipPage& p) const
{
    using Kind = PostDocument::Clip::Kind;
    // Reads the page without changing it. The file names of all kinds are taken along, not just
    // those of the selected kind.
    PostDocument::Clip c;
    c.show = ticked(p.show);
    c.start = p.startTime->text();
    c.end = p.endTime->text();
    // With no option checked the result is Kind::None, the state that loadClip sets up for such a
    // clip.
    c.kind = p.typeVideo->isChecked() ? Kind::Video
        : p.typeImage->isChecked()    ? Kind::Image
        : p.typeImageAudio->isChecked() ? Kind::ImageAudio
                                        : Kind::None;
    c.videoName = p.videoName->text();
    c.imageName = p.imageOnlyName->text();
    c.imageWithAudioName = p.imageWithAudioName->text();
    c.audioName = p.audioName->text();
    return c;
}

// The counterpart of load(): everything is taken as the text in the boxes, without conversion to
// numbers. SetPostData and the title and credit samples all start from here.
PostDocument Post::document() const
{
    PostDocument doc;
    doc.intro = clipOf(intro_);
    doc.outro = clipOf(outro_);
    PostDocument::Titles& t = doc.titles;
    t.show = ticked(showTitles);
    t.offset = titleOffset->text();
    t.base = titleBase->currentText();
    t.duration = titleDuration->text();
    t.type = TitleTypeText->isChecked() ? PostDocument::Titles::Type::Text
        : TitleTypeOverlay->isChecked() ? PostDocument::Titles::Type::Image
                                        : PostDocument::Titles::Type::Neither;
    t.bold = ticked(titleTextBold);
    t.italic = ticked(titleTextItalic);
    t.underlined = ticked(titleTextUnderlined);
    t.centered = ticked(titleTextCentered);
    t.left = titleTextLeft->text();
    t.top = titleTextTop->text();
    t.size = titleTextSize->text();
    t.opacity = titleTextOpacity->text();
    t.textColor = titleTextColor->text();
    t.haloColor = titleTextHalo->text();
    t.font = titleTextFont->currentText();
    // The edit box separates lines with LF; the document wants CR LF, which load() strips again.
    t.text = titleTextText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    t.imageLeft = titleOverlayLeft->text();
    t.imageTop = titleOverlayTop->text();
    t.transColor = titleOverlayTransColor->text();
    t.tolerence = titleOverlayTolerence->text();
    t.imageName = titleImageName->text();

    PostDocument::Credits& c = doc.credits;
    c.show = ticked(showCredits);
    c.offset = creditOffset->text();
    c.spacing = creditSpacing->text();
    c.speed = creditSpeed->currentText();
    c.padding = creditEdgeWidth->text();
    c.font = creditFontCombo->currentText();
    c.size = creditSize->text();
    c.textColor = creditTextColor->text();
    c.haloColor = creditHaloColor->text();
    // Rows are taken in the order shown, so moving or sorting credits in the list changes their
    // order in the document.
    for (int i = 0; i < creditListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = creditListView->topLevelItem(i);
        c.list.append({row->text(0), row->text(1)});
    }
    return doc;
}

// ---- OK, Cancel and closing ---------------------------------------------------------------

void Post::OKButton_Click()
{
    // OK can be triggered from the keyboard while a field or a credit cell is still being edited;
    // without this the last entry might be unchecked or missing.
    commitFocusedField();
    // The question comes up just when SetPostData could not read the stored text. Any answer but
    // Yes returns before the host is called, with the window still open.
    if (unreadStoredText_
        && Prompter::instance().message(this,
               QStringLiteral("The project's post-production settings could not be read. Replace them with the "
                              "settings shown here?"),
               {}, QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question)
            != QMessageBox::Yes)
        return;
    // Built once, so the project and the command console receive the same text.
    const QString xml = GetPostXML();
    // The main window's menu handler takes 1 as the sign that the project has changed.
    accepted = 1;
    host_.SetPost(xml);
    host_.SetConsoleCommand(xml);
    accept();
}

void Post::CancelButton_Click()
{
    // Nothing is handed to the host on this path, so the project keeps its settings.
    accepted = 2;
    reject();
}

void Post::done(int r)
{
    // accept() and reject() both pass through done(), so the player falls silent however the
    // dialog ends.
    mediaTimer->stop();
    player_->stop();
    QDialog::done(r);
}

void Post::closeEvent(QCloseEvent* event)
{
    mediaTimer->stop();
    player_->stop();
    // QDialog answers the closing of a visible dialog with reject(), which leads on to done().
    // CancelButton_Click is not involved, so `accepted` keeps the value it had.
    QDialog::closeEvent(event);
}

// ---- Field checks and choosers ----------------------------------------------------------

void Post::check(QLineEdit* field, Rule rule, const QString& resetValue)
{
    const QString checked = PostFieldCheck::check(rule, field->text(), resetValue);
    // Written just when the check changed something, because setText drops the undo history and
    // moves the cursor to the end. It does not emit editingFinished, so the check does not call
    // itself.
    if (checked != field->text())
        field->setText(checked);
}

void Post::commitFocusedField()
{
    // A field that still has the focus has not reported its end of editing. Emitting the signal by
    // hand runs the check connected to it; the ancestor test leaves fields of other windows alone.
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()); field && isAncestorOf(field))
        emit field->editingFinished();
    // Asked again, as the signal above may have moved the focus. Giving the focus to the list
    // takes it from the open cell editor, which makes the list store the typed text in its row.
    if (QWidget* editor = QApplication::focusWidget(); editor && creditListView->isAncestorOf(editor))
        creditListView->setFocus();
}

void Post::chooseColour(QLineEdit* box)
{
    const std::optional<QColor> colour = chooseColour_(this);
    if (!colour)
        return;
    // Red goes into the lowest byte, then green, then blue. Red 255, green 128 and blue 0 give 255
    // + 128 * 256 = 33023, which is 0x0080FF.
    const quint32 value = quint32(colour->red()) | (quint32(colour->green()) << 8) | (quint32(colour->blue()) << 16);
    box->setText(WebRGBString(value, false));
}

void Post::chooseFile(QLineEdit* box, const QString& title, const QString& extension, const QString& filter)
{
    const QString path = ShowOpenDialog(this, title, extension, filter, {});
    // An empty path means that no file was chosen, and the box keeps its text.
    if (!path.isEmpty())
        box->setText(path);
}

// ---- The credit list -------------------------------------------------------------------

void Post::appendCredit(const QString& title, const QString& name)
{
    // Constructing the item with the list as parent appends it as the last row and makes the list
    // its owner.
    auto* row = new QTreeWidgetItem(creditListView, {title, name});
    // Tree items are not editable by default, and without the flag editItem would open nothing.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
}

void Post::AddCredit_Click()
{
    appendCredit(QStringLiteral("New Title"), QStringLiteral("New Name"));
    // The new row is the last one even after a sort, because sortItems orders the rows once and
    // does not keep them sorted.
    QTreeWidgetItem* last = creditListView->topLevelItem(creditListView->topLevelItemCount() - 1);
    creditListView->setCurrentItem(last);
    // The list takes the focus before the editor opens; afterwards it would take it away from the
    // editor and close it.
    creditListView->setFocus();
    // Opens the title cell; Tab then leads on to the name.
    creditListView->editItem(last, 0);
}

void Post::EditCredit_Click()
{
    creditListView->setFocus();
    // Without a current row the button does nothing. Otherwise it opens the title, whichever cell
    // was current.
    if (QTreeWidgetItem* row = creditListView->currentItem())
        creditListView->editItem(row, 0);
}

void Post::DeleteCredit_Click()
{
    // Deleting the item also takes it out of the list; with no current row there is nothing to
    // delete.
    if (QTreeWidgetItem* row = creditListView->currentItem())
        delete row;
}

// Exchanges the texts of two rows and leaves the items in place. Both positions must exist, which
// the two callers make sure of.
void Post::swapCredits(int from, int to)
{
    QTreeWidgetItem* a = creditListView->topLevelItem(from);
    QTreeWidgetItem* b = creditListView->topLevelItem(to);
    for (int column = 0; column < 2; ++column) {
        const QString t = a->text(column);
        a->setText(column, b->text(column));
        b->setText(column, t);
    }
    // The credit now sits in row `to`, so that row becomes current and pressing the button again
    // moves the same credit further.
    creditListView->setCurrentItem(b);
}

void Post::moveUpCredit_Click()
{
    // Gives -1 when no row is current, which the test below rejects along with row 0.
    const int i = creditListView->indexOfTopLevelItem(creditListView->currentItem());
    if (i > 0)
        swapCredits(i, i - 1);
    creditListView->setFocus();
}

void Post::moveDownCredit_Click()
{
    const int i = creditListView->indexOfTopLevelItem(creditListView->currentItem());
    // The lower bound is needed here, since -1 would pass the second test. Of three rows, row 2
    // fails it, 2 not being less than 2, so the last row stays put.
    if (i >= 0 && i < creditListView->topLevelItemCount() - 1)
        swapCredits(i, i + 1);
    creditListView->setFocus();
}

void Post::creditListView_ColumnClick(int column)
{
    // The direction flips with each click and is shared by both columns, so clicking the other
    // heading also reverses it.
    creditSortOrder_ = creditSortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Whole rows move, and as document() reads them in the order shown, the sorted order is the
    // one that gets saved.
    creditListView->sortItems(column, creditSortOrder_);
}

// ---- Preview and samples ------------------------------------------------------------------

bool Post::play(const QString& script, const QString& what)
{
    // While it renders, the progress window is the one window that takes input: its Cancel,
    // Escape and close box stop the render, and no preview is written; this window refuses
    // clicks (a second Preview, its own Cancel) until the render has ended.
    PreviewFile::Result preview;
    // Declared outside the block, like `preview`, because both are needed after the progress
    // window has gone.
    bool cancelled = false;
    const QString work = QStringLiteral("Rendering the %1").arg(what);
    const QString title = QStringLiteral("Post Processing");
    {
        WorkProgress progress(this, title, work);
        avs::RenderOptions options;
        // The callback refers to `progress`, so the render has to finish inside this block, while
        // that object exists.
        options.cancelRequested = [&progress] { return progress.cancelRequested(); };
        // The script may be unchanged while what it reads has changed: always render afresh.
        PreviewFile::discard(script);
        preview = PreviewFile::prepare(script, options);
        // Read before the block ends and the progress window is destroyed; its going also clears
        // the way for the messages below.
        cancelled = progress.cancelRequested();
    }
    if (!preview.ok()) {
        // Cancelling matters only when no preview came out: a render that still finished is
        // played. A cancelled one gets its own message instead of an error text.
        if (cancelled)
            cancelling::tell(this, work, cancelling::nothingChanged(), title);
        else
            tell(this, QStringLiteral("The %1 cannot be played: %2").arg(what, preview.errorText));
        return false;
    }
    playedFile_ = preview.path;
    // The slider may still show where the previous clip stood.
    mediaSlider->setValue(0);
    player_->open(preview.path);
    player_->play();
    mediaTimer->start();
    // True means that the file was handed to the player. A failure to open it arrives later,
    // through errorOccurred.
    return true;
}

void Post::Preview_Click()
{
    // The script is built from the widgets, so an entry still being typed has to be settled first.
    commitFocusedField();
    std::unique_ptr<ClipBuilder> builder = host_.newClipBuilder();
    if (!builder) {
        tell(this, QStringLiteral("The preview cannot be built: the script builder is not available."));
        return;
    }
    QString script;
    try {
        // The concatenation XML comes from the host and the post settings from this window, so the
        // preview shows settings that OK has not yet stored.
        builder->SetXML(host_.GetConcatXML(), {});
        const QString sourceType = host_.LoadGlobalSetting(QStringLiteral("LOCAL/SYNCTYPE"), QStringLiteral("AVI"));
        QString name = QStringLiteral("preview_build");
        // A copy, so sync_ keeps its value whatever the builder does with its argument.
        double delay = sync_;
        const QString main = builder->CreateMainScript(name, sourceType, delay, 320, 240, {});
        QString postName = QStringLiteral("preview_post");
        // The second stage builds on the result of the first: the main script goes in together
        // with the settings, and what comes out is rendered.
        script = builder->CreatePost(GetPostXML(), postName, main);
    } catch (const automation::Error& e) {
        tell(this, QStringLiteral("The preview cannot be built: %1").arg(e.description()));
        return;
    }
    // Released before the render, which does not need it and may take long.
    builder.reset();
    play(script, QStringLiteral("preview"));
    mediaSlider->setMaximum(10000);
}

void Post::writeAndPlaySample(const char* section, const QString& text)
{
    const QString folder = PostSamples::folder();
    const QString path = folder + QLatin1Char('/') + PostSamples::fileName(section);
    // Doubles as the success flag: both failures below fill it, and an empty text lets the sample
    // play.
    QString error;
    // mkpath also succeeds when the folder is already there, so repeated tests pass.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
    } else {
        SafeFile::writeWhole(path, text.toUtf8(), &error);
    }
    if (!error.isEmpty()) {
        tell(this, QStringLiteral("The sample cannot be written to %1: %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    play(path, QStringLiteral("sample"));
}

void Post::testClip(const ClipPage& page, bool outro)
{
    commitFocusedField();
    // Two ways of failing: a missing input comes back as text in `missing`, other trouble as an
    // exception. Either is shown and ends the test before a file is written.
    QString missing;
    QString text;
    try {
        // Takes the clip straight from its page, so the other sections play no part in the sample.
        text = PostSamples::clip(clipOf(page), outro, &missing);
    } catch (const automation::Error& e) {
        tell(this, e.description());
        return;
    }
    if (!missing.isEmpty()) {
        tell(this, missing);
        return;
    }
    writeAndPlaySample(outro ? "outro" : "intro", text);
}

void Post::TestIntro_Click() { testClip(intro_, false); }

void Post::TestOutro_Click() { testClip(outro_, true); }

void Post::TestTitles_Click()
{
    commitFocusedField();
    try {
        // Writing and playing happen inside the try as well, so an automation error raised there
        // is also shown and does not leave the handler.
        writeAndPlaySample("title", PostSamples::titles(document().titles, GetAppPath()));
    } catch (const automation::Error& e) {
        tell(this, e.description());
    }
}

void Post::TestCredits_Click()
{
    commitFocusedField();
    try {
        writeAndPlaySample("credits", PostSamples::credits(document().credits));
    } catch (const automation::Error& e) {
        tell(this, e.description());
    }
}

// ---- The player -------------------------------------------------------------------------

void Post::setPlayerControlsEnabled(bool enabled)
{
    // The four go together: with no file open there is nothing to play and no length to seek in.
    for (QWidget* w : std::initializer_list<QWidget*> {playButton, pauseButton, stopButton, mediaSlider})
        w->setEnabled(enabled);
}

void Post::mediaTimer_Timer()
{
    const double duration = player_->duration();
    // Written as a negation so that a NaN duration is turned away too, besides zero and negative
    // ones.
    if (!(duration > 0))
        return;
    // At 30 seconds of 120 the slider is set to 2500. The slider's own range caps a position
    // reported past the end.
    mediaSlider->setValue(int(std::floor(player_->position() / duration * 10000)));
}

void Post::mediaSlider_Scroll(int value)
{
    const double duration = player_->duration();
    // The reverse of the timer's sum: 2500 of 10000 in a clip of 120 seconds seeks to 30. The
    // divisor is a double because integer division would yield 0 for all values below 10000.
    if (duration > 0)
        player_->setPosition(value / 10000.0 * duration);
}
