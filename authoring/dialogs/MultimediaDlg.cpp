/*
 * Edits a multimedia settings document in a dialog and previews the result. Init stores the XML
 * and media type, and load spreads the parsed document over the controls; BuildMultimediaXML
 * gathers the controls back into XML, for OK and for previews alike. Preview_Click and
 * RefreshPreview turn that XML into a script through a ClipBuilder, playScript renders it to a
 * file, and the player opens the file and reports back by signals. The flags loading_, rendering_
 * and previewStarted_ decide whether a changed control renders at once, waits or is ignored. Init
 * has to run before the dialog is used, because load fills the transition lists and swatch
 * colours.
 */
#include "MultimediaDlg.h"

#include "ClipBuilder.h"
#include "Module1.h"
#include "MultimediaDocument.h"
#include "NumberText.h"
#include "TransitionOptions.h"
#include "TransitionParam.h"

#include "Automation.h"
#include "Cancelling.h"
#include "MediaPlayer.h"
#include "PreviewFile.h"
#include "QtMediaPlayer.h"
#include "VideoFrameView.h"
#include "WorkProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// The output picture the overlay is placed on.
constexpr int kOutputWidth = 320;
constexpr int kOutputHeight = 240;

const QString kBrowseFilter
    = QStringLiteral("JPEG (.jpg)|*.jpg|Bitmap (.bmp)|*.bmp|PNG (.png)|*.png|All (*.*)|*.*|");

double clampShort(double value)
{
    // Keeps a floored or rounded number within 16 bits, so that the conversion to an integer that
    // follows stays in range: 40000 becomes 32767 and -40000 becomes -32768.
    return std::clamp(value, double(std::numeric_limits<short>::min()),
        double(std::numeric_limits<short>::max()));
}

// A box's number; the preset when the text is not one.
double numberOf(const QLineEdit* box, double preset)
{
    return NumberText::tryParse(box->text()).value_or(preset);
}

// Int() of a box: truncated downwards.
int wholeOf(const QLineEdit* box, int preset)
{
    const std::optional<double> value = NumberText::tryParse(box->text());
    // Floors first and clamps second: 12.9 gives 12, -2.5 gives -3 and 50000 gives 32767. The
    // preset is returned as it is, without clamping.
    return value ? int(clampShort(std::floor(*value))) : preset;
}

QLabel* label(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

} // namespace

MultimediaDlg::MultimediaDlg(MultimediaPreviewSource preview, QWidget* parent, PlayerFactory players)
    : QDialog(parent)
    , source_(std::move(preview))
    , players_(std::move(players))
{
    setObjectName(QStringLiteral("MultimediaDlg"));
    setWindowTitle(QStringLiteral("Podcast Settings"));
    // The controls have to exist before the player is made, since the player draws on
    // MediaPlayer1, and before the connections below, whose handlers use the timer, the status
    // label and the transport buttons.
    buildControls();

    if (players_) {
        player_ = players_(MediaPlayer1);
    } else {
        auto player = std::make_unique<QtMediaPlayer>();
        player->setVideoSink(MediaPlayer1->videoSink());
        player_ = std::move(player);
    }
    // playScript leaves the wanted position and play state in pending_, and this handler applies
    // them once the file is loaded, when the player can act on them. A load with nothing pending
    // only enables the transport and clears the status text.
    connect(player_.get(), &MediaPlayer::loaded, this, [this] {
        setTransportEnabled(true);
        previewStatus->clear();
        if (!pending_)
            return;
        const Pending pending = *pending_;
        pending_.reset();
        if (pending.position > 0)
            player_->setPosition(pending.position);
        if (pending.play) {
            player_->play();
            mediaTimer->start();
        } else {
            player_->pause();
            mediaTimer->stop();
        }
        updateSlider();
    });
    connect(player_.get(), &MediaPlayer::errorOccurred, this, [this](const QString& text) {
        // Drops the request together with the file it was made for; the next loaded signal
        // switches the transport back on.
        pending_.reset();
        mediaTimer->stop();
        setTransportEnabled(false);
        showPreviewError(text);
    });
    connect(player_.get(), &MediaPlayer::finished, this, [this] {
        mediaTimer->stop();
        updateSlider();
    });
    connect(MediaPlayer1, &VideoFrameView::pressed, this, [this](const QPoint& point) { pickColor(point); });
}

MultimediaDlg::~MultimediaDlg()
{
    // The boxes lose the focus while they are destroyed; this window hears no more of it.
    for (const OverlayBox& entry : std::as_const(overlayBoxes_))
        entry.box->removeEventFilter(this);
    // done() stops the player when the dialog is closed; this covers a dialog destroyed without
    // being closed.
    if (player_)
        player_->stop();
}

// ---- Controls ------------------------------------------------------------

QLineEdit* MultimediaDlg::addNumberBox(QWidget* parent, const char* name, const QString& preset)
{
    auto* box = new QLineEdit(preset, parent);
    box->setObjectName(QLatin1String(name));
    box->setMaximumWidth(60);
    return box;
}

void MultimediaDlg::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);
    auto* settings = new QVBoxLayout;
    columns->addLayout(settings);

    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(label(QStringLiteral("Method"), this));
    methodCombo = new QComboBox(this);
    methodCombo->setObjectName(QStringLiteral("methodCombo"));
    // The order has to match MultimediaDocument::Methods(), since load and BuildMultimediaXML
    // convert between the two by index; methodCombo_Click and pickColor also rely on 2 being the
    // interleaved method and 3 the overlay.
    methodCombo->addItems({QStringLiteral("Video only. No slides"), QStringLiteral("Slides only. No video"),
        QStringLiteral("Interleave slides with video"), QStringLiteral("Overlay video on slides")});
    methodRow->addWidget(methodCombo, 1);
    settings->addLayout(methodRow);

    videoImageFrame = new QGroupBox(QStringLiteral("Video Image"), this);
    videoImageFrame->setObjectName(QStringLiteral("videoImageFrame"));
    auto* imageRow = new QHBoxLayout(videoImageFrame);
    videoImageName = new QLineEdit(videoImageFrame);
    videoImageName->setObjectName(QStringLiteral("videoImageName"));
    auto* browse = new QPushButton(QStringLiteral("Browse"), videoImageFrame);
    browse->setObjectName(QStringLiteral("videoImageBrowse"));
    imageRow->addWidget(videoImageName, 1);
    imageRow->addWidget(browse);
    // Shown by load only when mediaType is 1, the same test by which BuildMultimediaXML decides to
    // save the name.
    videoImageFrame->hide();
    settings->addWidget(videoImageFrame);

    simpleSettingsFrame = static_cast<QGroupBox*>(buildInterleavePanel());
    overlayFrame = static_cast<QGroupBox*>(buildOverlayPanel());
    settings->addWidget(simpleSettingsFrame);
    settings->addWidget(overlayFrame);
    settings->addStretch(1);

    columns->addWidget(buildPreviewPanel(), 0, Qt::AlignTop);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Connected after the items were added and the panels built: adding the first item changes the
    // current index, and methodCombo_Click uses both frames.
    connect(methodCombo, &QComboBox::currentIndexChanged, this, &MultimediaDlg::methodCombo_Click);
    connect(browse, &QPushButton::clicked, this, &MultimediaDlg::videoImageBrowse_Click);
    // The XML is built before accept() closes the dialog, so a caller returning from exec() finds
    // both DialogResult and multimediaXML set.
    connect(ok, &QPushButton::clicked, this, [this] {
        DialogResult = 1;
        multimediaXML = BuildMultimediaXML();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &MultimediaDlg::reject);
}

QWidget* MultimediaDlg::buildInterleavePanel()
{
    auto* frame = new QGroupBox(QStringLiteral("Settings"), this);
    frame->setObjectName(QStringLiteral("simpleSettingsFrame"));
    auto* grid = new QGridLayout(frame);
    const QString secs = QStringLiteral("secs");

    // The presets given to the boxes are repeated as fallbacks in BuildMultimediaXML, for text
    // that is not a number, and the two have to be changed together.
    slideStartOffset = addNumberBox(frame, "slideStartOffset", QStringLiteral("5"));
    slideDuration = addNumberBox(frame, "slideDuration", QStringLiteral("10"));
    transitionLength = addNumberBox(frame, "transitionLength", QStringLiteral("0.5"));
    transInCombo = new QComboBox(frame);
    transInCombo->setObjectName(QStringLiteral("transInCombo"));
    transOutCombo = new QComboBox(frame);
    transOutCombo->setObjectName(QStringLiteral("transOutCombo"));
    // Wide enough for the longest name before anything is selected.
    for (QComboBox* list : {transInCombo, transOutCombo})
        list->setMinimumContentsLength(15);
    transInOptions = new QToolButton(frame);
    transInOptions->setObjectName(QStringLiteral("transInOptions"));
    transOutOptions = new QToolButton(frame);
    transOutOptions->setObjectName(QStringLiteral("transOutOptions"));
    for (QToolButton* button : {transInOptions, transOutOptions}) {
        button->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        button->setToolTip(QStringLiteral("Transition options"));
        button->hide();
    }

    grid->addWidget(label(QStringLiteral("Slide start offset"), frame), 0, 0);
    grid->addWidget(slideStartOffset, 0, 1);
    grid->addWidget(label(secs, frame), 0, 2);
    grid->addWidget(label(QStringLiteral("Slide duration"), frame), 1, 0);
    grid->addWidget(slideDuration, 1, 1);
    grid->addWidget(label(secs, frame), 1, 2);
    grid->addWidget(label(QStringLiteral("Transition In"), frame), 2, 0);
    grid->addWidget(transInCombo, 2, 1);
    grid->addWidget(transInOptions, 2, 2);
    grid->addWidget(label(QStringLiteral("Transition Out"), frame), 3, 0);
    grid->addWidget(transOutCombo, 3, 1);
    grid->addWidget(transOutOptions, 3, 2);
    grid->addWidget(label(QStringLiteral("Transition length"), frame), 4, 0);
    grid->addWidget(transitionLength, 4, 1);
    grid->addWidget(label(secs, frame), 4, 2);

    repeatFrame = new QGroupBox(frame);
    repeatFrame->setObjectName(QStringLiteral("repeatFrame"));
    auto* repeat = new QGridLayout(repeatFrame);
    repeatSlides = new QCheckBox(QStringLiteral("Repeat slides"), repeatFrame);
    repeatSlides->setObjectName(QStringLiteral("repeatSlides"));
    limitReps = new QCheckBox(QStringLiteral("Limit repetitions"), repeatFrame);
    limitReps->setObjectName(QStringLiteral("limitReps"));
    repetitions = addNumberBox(repeatFrame, "repetitions", QString());
    maxLabel = label(QStringLiteral("max"), repeatFrame);
    maxLabel->setObjectName(QStringLiteral("maxLabel"));
    gapDuration = addNumberBox(repeatFrame, "gapDuration", QStringLiteral("10"));
    repeat->addWidget(repeatSlides, 0, 0, 1, 3);
    repeat->addWidget(limitReps, 1, 0);
    repeat->addWidget(repetitions, 1, 1);
    repeat->addWidget(maxLabel, 1, 2);
    repeat->addWidget(label(QStringLiteral("Time between slides"), repeatFrame), 2, 0);
    repeat->addWidget(gapDuration, 2, 1);
    repeat->addWidget(label(secs, repeatFrame), 2, 2);
    grid->addWidget(repeatFrame, 5, 0, 1, 3);
    grid->setColumnStretch(3, 1);

    connect(transInCombo, &QComboBox::currentIndexChanged, this, [this] { transCombo_Click(true); });
    connect(transOutCombo, &QComboBox::currentIndexChanged, this, [this] { transCombo_Click(false); });
    connect(transInOptions, &QToolButton::clicked, this, [this] { transOptions_Click(true); });
    connect(transOutOptions, &QToolButton::clicked, this, [this] { transOptions_Click(false); });
    // textEdited comes only from the user's typing, unlike textChanged, so load can set the length
    // without dropping the stored options.
    connect(transitionLength, &QLineEdit::textEdited, this, &MultimediaDlg::transitionLength_Change);
    // clicked is not sent by setChecked, which is why load calls repeatSlides_Click and
    // overlayComposite_Click itself after setting the boxes.
    connect(repeatSlides, &QCheckBox::clicked, this, &MultimediaDlg::repeatSlides_Click);
    connect(limitReps, &QCheckBox::clicked, this, &MultimediaDlg::limitReps_Click);
    return frame;
}

QWidget* MultimediaDlg::buildOverlayPanel()
{
    auto* frame = new QGroupBox(QStringLiteral("Settings"), this);
    frame->setObjectName(QStringLiteral("overlayFrame"));
    frame->hide();
    auto* column = new QVBoxLayout(frame);

    auto* size = new QHBoxLayout;
    overlayWidth = addNumberBox(frame, "overlayWidth", QStringLiteral("160"));
    overlayHeight = addNumberBox(frame, "overlayHeight", QStringLiteral("120"));
    overlayOpacity = addNumberBox(frame, "overlayOpacity", QStringLiteral("100"));
    size->addWidget(label(QStringLiteral("Width"), frame));
    size->addWidget(overlayWidth);
    size->addWidget(label(QStringLiteral("Height"), frame));
    size->addWidget(overlayHeight);
    size->addWidget(label(QStringLiteral("Opacity"), frame));
    size->addWidget(overlayOpacity);
    size->addStretch(1);
    column->addLayout(size);

    auto* placement = new QHBoxLayout;
    auto* trim = new QGroupBox(QStringLiteral("Trim"), frame);
    auto* trimGrid = new QGridLayout(trim);
    overlayTrimLeft = addNumberBox(trim, "overlayTrimLeft", QStringLiteral("0"));
    overlayTrimTop = addNumberBox(trim, "overlayTrimTop", QStringLiteral("0"));
    overlayTrimRight = addNumberBox(trim, "overlayTrimRight", QStringLiteral("0"));
    overlayTrimBottom = addNumberBox(trim, "overlayTrimBottom", QStringLiteral("0"));
    trimGrid->addWidget(label(QStringLiteral("L"), trim), 0, 0);
    trimGrid->addWidget(overlayTrimLeft, 0, 1);
    trimGrid->addWidget(label(QStringLiteral("T"), trim), 0, 2);
    trimGrid->addWidget(overlayTrimTop, 0, 3);
    trimGrid->addWidget(label(QStringLiteral("R"), trim), 1, 0);
    trimGrid->addWidget(overlayTrimRight, 1, 1);
    trimGrid->addWidget(label(QStringLiteral("B"), trim), 1, 2);
    trimGrid->addWidget(overlayTrimBottom, 1, 3);
    placement->addWidget(trim);

    auto* position = new QGroupBox(QStringLiteral("Position"), frame);
    auto* positionGrid = new QGridLayout(position);
    overlayLeft = addNumberBox(position, "overlayLeft", QStringLiteral("0"));
    overlayTop = addNumberBox(position, "overlayTop", QStringLiteral("0"));
    positionGrid->addWidget(label(QStringLiteral("Left"), position), 0, 0);
    positionGrid->addWidget(overlayLeft, 0, 1);
    positionGrid->addWidget(label(QStringLiteral("Top"), position), 1, 0);
    positionGrid->addWidget(overlayTop, 1, 1);
    auto* presets = new QGridLayout;
    presets->setSpacing(1);
    // The nine buttons stand for the places of a 3 by 3 grid: index 5 sits in row 5 / 3 = 1 and
    // column 5 % 3 = 2, the middle of the right edge. overlayPosition_Click splits the index the
    // same way.
    for (int index = 0; index < 9; ++index) {
        auto* button = new QToolButton(position);
        button->setObjectName(QStringLiteral("overlayPosition%1").arg(index));
        button->setFixedSize(16, 16);
        button->setToolTip(QStringLiteral("Place the video here"));
        presets->addWidget(button, index / 3, index % 3);
        connect(button, &QToolButton::clicked, this, [this, index] { overlayPosition_Click(index); });
    }
    positionGrid->addLayout(presets, 0, 2, 2, 1);
    placement->addWidget(position);
    column->addLayout(placement);

    overlayCompositeFrame = new QGroupBox(frame);
    overlayCompositeFrame->setObjectName(QStringLiteral("overlayCompositeFrame"));
    auto* keying = new QGridLayout(overlayCompositeFrame);
    overlayComposite = new QCheckBox(QStringLiteral("Composite"), overlayCompositeFrame);
    overlayComposite->setObjectName(QStringLiteral("overlayComposite"));
    overlayCompositeType = new QComboBox(overlayCompositeFrame);
    overlayCompositeType->setObjectName(QStringLiteral("overlayCompositeType"));
    // Editable, so its text need not be one of the items. The order of the three items is fixed:
    // load and BuildMultimediaXML pair them by index with standard, greenscreen and bluescreen.
    overlayCompositeType->setEditable(true);
    overlayCompositeType->addItems(
        {QStringLiteral("Standard"), QStringLiteral("Green Screen"), QStringLiteral("Blue Screen")});
    keying->addWidget(overlayComposite, 0, 0);
    keying->addWidget(label(QStringLiteral("Type"), overlayCompositeFrame), 0, 1, Qt::AlignRight);
    keying->addWidget(overlayCompositeType, 0, 2);

    overlayCompositeStandardFrame = new QGroupBox(overlayCompositeFrame);
    overlayCompositeStandardFrame->setObjectName(QStringLiteral("overlayCompositeStandardFrame"));
    auto* standard = new QGridLayout(overlayCompositeStandardFrame);
    auto* swatches = new QGridLayout;
    swatches->setSpacing(2);
    for (int index = 0; index < 9; ++index) {
        auto* swatch = new QToolButton(overlayCompositeStandardFrame);
        swatch->setObjectName(QStringLiteral("overlayTransColorSwatch%1").arg(index));
        swatch->setFixedSize(22, 22);
        // A swatch's place in this list equals its index in transColors and the index its handler
        // captures; paintSwatch and overlayTransColorSwatch_Click depend on all three agreeing.
        overlayTransColorSwatch.append(swatch);
        swatches->addWidget(swatch, index / 3, index % 3);
        connect(swatch, &QToolButton::clicked, this, [this, index] { overlayTransColorSwatch_Click(index); });
    }
    standard->addLayout(swatches, 0, 0, 2, 1);
    overlayTransparentColor = addNumberBox(overlayCompositeStandardFrame, "overlayTransparentColor",
        QStringLiteral("FFFFFF"));
    overlayTransparentColor->setMinimumWidth(70);
    overlayTransparentColor->setMaximumWidth(80);
    overlayTransparentTolerance = addNumberBox(overlayCompositeStandardFrame,
        "overlayTransparentTolerance", QStringLiteral("30"));
    standard->addWidget(label(QStringLiteral("Transparent Color"), overlayCompositeStandardFrame), 0, 1);
    standard->addWidget(overlayTransparentColor, 0, 2);
    standard->addWidget(label(QStringLiteral("Tolerance"), overlayCompositeStandardFrame), 1, 1);
    standard->addWidget(overlayTransparentTolerance, 1, 2);
    keying->addWidget(overlayCompositeStandardFrame, 1, 0, 1, 3);

    overlayCompositeStandardGreenScreen
        = new QGroupBox(QStringLiteral("Chromakey Settings"), overlayCompositeFrame);
    overlayCompositeStandardGreenScreen->setObjectName(QStringLiteral("overlayCompositeStandardGreenScreen"));
    auto* chroma = new QGridLayout(overlayCompositeStandardGreenScreen);
    overlayLow = addNumberBox(overlayCompositeStandardGreenScreen, "overlayLow", QStringLiteral("100"));
    overlayHigh = addNumberBox(overlayCompositeStandardGreenScreen, "overlayHigh", QStringLiteral("200"));
    overlayGamma = addNumberBox(overlayCompositeStandardGreenScreen, "overlayGamma", QStringLiteral("1"));
    overlayMode = new QComboBox(overlayCompositeStandardGreenScreen);
    overlayMode->setObjectName(QStringLiteral("overlayMode"));
    overlayMode->addItems({QStringLiteral("Multiply"), QStringLiteral("HardLight"), QStringLiteral("Softlight")});
    chroma->addWidget(label(QStringLiteral("Low"), overlayCompositeStandardGreenScreen), 0, 0);
    chroma->addWidget(overlayLow, 0, 1);
    chroma->addWidget(label(QStringLiteral("High"), overlayCompositeStandardGreenScreen), 0, 2);
    chroma->addWidget(overlayHigh, 0, 3);
    chroma->addWidget(label(QStringLiteral("Gamma"), overlayCompositeStandardGreenScreen), 1, 0);
    chroma->addWidget(overlayGamma, 1, 1);
    chroma->addWidget(label(QStringLiteral("Mode"), overlayCompositeStandardGreenScreen), 1, 2);
    chroma->addWidget(overlayMode, 1, 3);
    overlayCompositeStandardGreenScreen->hide();
    keying->addWidget(overlayCompositeStandardGreenScreen, 2, 0, 1, 3);
    column->addWidget(overlayCompositeFrame);

    // Lists the boxes whose focus changes eventFilter watches, with the rule and preset that
    // boxFocusLost passes to normalise. The colour box is here so that leaving it updates the
    // swatch; its last value is false because its text is hexadecimal and must stay as typed,
    // which leaves its rule and preset without effect. The entries only point to the boxes, which
    // their parent widgets own.
    overlayBoxes_ = {
        {overlayWidth, BoxRule::Size, QStringLiteral("160"), true},
        {overlayHeight, BoxRule::Size, QStringLiteral("120"), true},
        {overlayLeft, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayTop, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayOpacity, BoxRule::Whole, QStringLiteral("100"), true},
        {overlayTrimLeft, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayTrimTop, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayTrimRight, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayTrimBottom, BoxRule::Whole, QStringLiteral("0"), true},
        {overlayLow, BoxRule::Whole, QStringLiteral("100"), true},
        {overlayHigh, BoxRule::Whole, QStringLiteral("200"), true},
        {overlayGamma, BoxRule::Whole, QStringLiteral("1"), true},
        {overlayTransparentTolerance, BoxRule::Tolerance, QStringLiteral("30"), true},
        {overlayTransparentColor, BoxRule::Whole, QString(), false},
    };
    for (const OverlayBox& entry : std::as_const(overlayBoxes_))
        entry.box->installEventFilter(this);

    connect(overlayComposite, &QCheckBox::clicked, this, &MultimediaDlg::overlayComposite_Click);
    connect(overlayCompositeType, &QComboBox::currentIndexChanged, this,
        &MultimediaDlg::overlayCompositeType_Click);
    connect(overlayMode, &QComboBox::currentIndexChanged, this, &MultimediaDlg::RefreshPreview);
    return frame;
}

QWidget* MultimediaDlg::buildPreviewPanel()
{
    auto* frame = new QGroupBox(QStringLiteral("Preview"), this);
    auto* column = new QVBoxLayout(frame);
    previewButton = new QPushButton(QStringLiteral("Preview"), frame);
    previewButton->setObjectName(QStringLiteral("Preview"));
    MediaPlayer1 = new VideoFrameView(frame);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->setFixedSize(kOutputWidth, kOutputHeight);
    MediaPlayer1->setToolTip(QStringLiteral(
        "With the overlay method and the Standard composite, click the picture to take its colour"));
    mediaSlider = new QSlider(Qt::Horizontal, frame);
    mediaSlider->setObjectName(QStringLiteral("mediaSlider"));
    // Ten thousand steps stand for the whole length, whatever the duration; updateSlider and the
    // sliderMoved handler below convert with the same number.
    mediaSlider->setRange(0, 10000);
    playButton = new QPushButton(QStringLiteral("Play"), frame);
    playButton->setObjectName(QStringLiteral("playButton"));
    pauseButton = new QPushButton(QStringLiteral("Pause"), frame);
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    stopButton = new QPushButton(QStringLiteral("Stop"), frame);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    previewStatus = new QLabel(frame);
    previewStatus->setObjectName(QStringLiteral("previewStatus"));
    previewStatus->setWordWrap(true);
    previewStatus->setMaximumWidth(kOutputWidth);

    column->addWidget(previewButton, 0, Qt::AlignLeft);
    column->addWidget(MediaPlayer1);
    column->addWidget(mediaSlider);
    auto* transport = new QHBoxLayout;
    transport->addWidget(playButton);
    transport->addWidget(pauseButton);
    transport->addWidget(stopButton);
    column->addLayout(transport);
    column->addWidget(previewStatus);
    column->addStretch(1);

    mediaTimer = new QTimer(this);
    mediaTimer->setInterval(200);
    // Nothing is loaded yet; the player's loaded signal enables these controls together.
    setTransportEnabled(false);

    connect(previewButton, &QPushButton::clicked, this, &MultimediaDlg::Preview_Click);
    connect(mediaTimer, &QTimer::timeout, this, &MultimediaDlg::updateSlider);
    // sliderMoved comes from dragging and not from the setValue calls in updateSlider, so the
    // timer's updates do not seek. At 2500 with a duration of 120 the player goes to 2500 / 10000
    // * 120 = 30.
    connect(mediaSlider, &QSlider::sliderMoved, this, [this](int value) {
        const double duration = player_->duration();
        if (player_->isLoaded() && duration > 0)
            player_->setPosition(value / 10000.0 * duration);
    });
    connect(playButton, &QPushButton::clicked, this, [this] {
        player_->play();
        mediaTimer->start();
    });
    connect(pauseButton, &QPushButton::clicked, this, [this] {
        player_->pause();
        mediaTimer->stop();
    });
    connect(stopButton, &QPushButton::clicked, this, [this] {
        // During a render the button stops the render instead of the player: it only raises the
        // flag, which the render picks up through cancelRequested, and playScript then puts the
        // buttons right.
        if (rendering_) {
            cancelRender_ = true;
            return;
        }
        player_->stop();
        mediaTimer->stop();
        mediaSlider->setValue(0);
    });
    return frame;
}

// ---- Loading -------------------------------------------------------------

void MultimediaDlg::Init(const QString& xml, short type)
{
    multimediaXML = xml;
    mediaType = type;
    load();
}

void MultimediaDlg::selectTransition(QComboBox* list, const QString& name)
{
    // Selecting runs the list's handler, which drops the options of the
    // previous selection; a name the list lacks leaves "Dissolve".
    list->setCurrentIndex(list->findText(QStringLiteral("Dissolve")));
    const int index = list->findText(name);
    if (index >= 0)
        list->setCurrentIndex(index);
}

void MultimediaDlg::load()
{
    // Setting the controls runs their handlers; none of them renders meanwhile.
    const QScopedValueRollback<bool> loading(loading_, true);
    mediaTimer->stop();
    paramIn.clear();
    paramOut.clear();
    videoImageFrame->setVisible(mediaType == 1);

    // Nine entries, one for each swatch; the swatch handlers index this list without checking, so
    // it may not be shorter.
    transColors = QList<transColor>(9);
    overlayCompositeType->setCurrentIndex(0);
    methodCombo->setCurrentIndex(2);
    overlayMode->setCurrentIndex(0);
    transitionNames = MultimediaDocument::TransitionNames();
    for (QComboBox* list : {transInCombo, transOutCombo}) {
        list->clear();
        list->addItems(transitionNames);
        // Adding items to an empty list selects the first one; -1 undoes this, so that a document
        // without a transition shows none and is saved with an empty name.
        list->setCurrentIndex(-1);
    }

    // A document that does not parse leaves the presets, without a word; an
    // empty one selects no transition.
    const MultimediaDocument document
        = MultimediaDocument::fromXml(multimediaXML, MultimediaDocument::Reader::Dialog)
              .value_or(MultimediaDocument());
    methodCombo->setCurrentIndex(std::max<qsizetype>(0, MultimediaDocument::Methods().indexOf(document.type)));
    videoImageName->setText(document.videoImage);

    slideStartOffset->setText(NumberText::format(document.startOffset));
    slideDuration->setText(NumberText::format(document.duration));
    gapDuration->setText(NumberText::format(document.gapDuration));
    transitionLength->setText(NumberText::format(document.transitionLength));
    repeatSlides->setChecked(document.repeat);
    repetitions->setText(document.repetitions ? QString::number(*document.repetitions) : QString());
    limitReps->setChecked(!repetitions->text().isEmpty());

    // The name has to be selected before the options are stored, because selecting runs
    // transCombo_Click, which clears paramIn. The other way round the document's options would be
    // lost. The same holds for the transition out below.
    if (!document.transitionIn.name.isEmpty())
        selectTransition(transInCombo, document.transitionIn.name);
    if (document.transitionIn.param)
        paramIn = document.transitionIn.param->toXml();
    if (!document.transitionOut.name.isEmpty())
        selectTransition(transOutCombo, document.transitionOut.name);
    if (document.transitionOut.param)
        paramOut = document.transitionOut.param->toXml();

    const std::pair<QLineEdit*, double> numbers[] = {{overlayWidth, document.width},
        {overlayHeight, document.height}, {overlayLeft, document.left}, {overlayTop, document.top},
        {overlayOpacity, document.opacity}, {overlayTrimLeft, document.trimLeft},
        {overlayTrimTop, document.trimTop}, {overlayTrimRight, document.trimRight},
        {overlayTrimBottom, document.trimBottom}, {overlayGamma, document.gamma}};
    for (const auto& [box, value] : numbers)
        box->setText(NumberText::format(value));
    overlayLow->setText(QString::number(document.low));
    overlayHigh->setText(QString::number(document.high));

    overlayComposite->setChecked(document.composite != QLatin1String("none"));
    // The list order equals the item order of overlayCompositeType. Both none and an unknown text
    // give -1 and show Standard, but only none leaves the box unticked.
    const int type = QStringList{"standard", "greenscreen", "bluescreen"}.indexOf(document.composite);
    overlayCompositeType->setCurrentIndex(type >= 0 ? type : 0);
    overlayMode->setCurrentIndex(std::max(0, overlayMode->findText(document.compositeMode)));

    // Stops at the shorter list: colours beyond the ninth are ignored, and swatches beyond the
    // document's colours keep the default transColor.
    for (qsizetype index = 0; index < transColors.size() && index < document.colors.size(); ++index)
        transColors[index] = document.colors.at(index);

    // Selects the first swatch, which fills the colour and tolerance boxes, then calls two
    // handlers by hand so that the enabled states follow the boxes just set. The RefreshPreview
    // call in overlayComposite_Click returns at once, as loading_ is still true.
    overlayTransColorSwatch_Click(0);
    repeatSlides_Click();
    overlayComposite_Click();
}

// ---- Building the document ----------------------------------------------

QString MultimediaDlg::BuildMultimediaXML() const
{
    // Reads the controls and members and changes none of them, so a preview can ask for the
    // present settings without touching multimediaXML.
    MultimediaDocument document;
    const int method = methodCombo->currentIndex();
    document.type = method >= 0 && method < 4 ? MultimediaDocument::Methods().at(method) : QString();
    document.videoImage = mediaType == 1 ? videoImageName->text() : QString();

    document.startOffset = numberOf(slideStartOffset, 5);
    document.duration = numberOf(slideDuration, 10);
    document.repeat = repeatSlides->isChecked();
    document.repetitions.reset();
    // A ticked limit with an unreadable number saves no limit at all; 3.7 saves 3.
    if (limitReps->isChecked()) {
        if (const std::optional<double> limit = NumberText::tryParse(repetitions->text()))
            document.repetitions = int(clampShort(std::floor(*limit)));
    }
    document.gapDuration = numberOf(gapDuration, 10);
    document.transitionLength = numberOf(transitionLength, 0.5);
    // Shared by both directions. No selection gives an empty name, and the stored options are
    // added only if the selected transition has options, parsed for that transition by its name.
    const auto transition = [](const QComboBox* list, const QString& param) {
        MultimediaDocument::Transition result;
        result.name = list->currentIndex() >= 0 ? list->currentText() : QString();
        if (!param.isEmpty() && TransitionParam::HasTransitionOptions(result.name))
            result.param = TransitionParam::fromXml(result.name, param);
        return result;
    };
    document.transitionIn = transition(transInCombo, paramIn);
    document.transitionOut = transition(transOutCombo, paramOut);

    document.width = numberOf(overlayWidth, 160);
    document.height = numberOf(overlayHeight, 120);
    document.left = numberOf(overlayLeft, 0);
    document.top = numberOf(overlayTop, 0);
    document.opacity = numberOf(overlayOpacity, 100);
    document.trimLeft = numberOf(overlayTrimLeft, 0);
    document.trimTop = numberOf(overlayTrimTop, 0);
    document.trimRight = numberOf(overlayTrimRight, 0);
    document.trimBottom = numberOf(overlayTrimBottom, 0);
    if (!overlayComposite->isChecked()) {
        document.composite = QStringLiteral("none");
    } else {
        const QStringList values{"standard", "greenscreen", "bluescreen"};
        // Looks up the text, not the index, as the user may have typed it. Text that matches no
        // item, and an item the user added behind the first three, both give an empty composite
        // value, which differs from none.
        const int type = overlayCompositeType->findText(overlayCompositeType->currentText(), Qt::MatchExactly);
        document.composite = type >= 0 && type < 3 ? values.at(type) : QString();
    }
    document.low = wholeOf(overlayLow, 100);
    document.high = wholeOf(overlayHigh, 200);
    document.gamma = numberOf(overlayGamma, 1);
    document.compositeMode = overlayMode->currentText();
    // The colour and tolerance boxes are not read here: transColors holds what boxFocusLost stored
    // when they lost the focus.
    document.colors = transColors;
    return document.toXml();
}

// ---- Handlers --------------------------------------------------------------

void MultimediaDlg::methodCombo_Click()
{
    // Hides both groups before showing one, so the column does not have to make room for both at
    // once. Methods 0 and 1 have no settings group and leave both hidden.
    simpleSettingsFrame->hide();
    overlayFrame->hide();
    const int method = methodCombo->currentIndex();
    simpleSettingsFrame->setVisible(method == 2);
    overlayFrame->setVisible(method == 3);
}

void MultimediaDlg::repeatSlides_Click()
{
    const bool on = repeatSlides->isChecked();
    // repeatSlides lies inside the frame being switched, so it is enabled again afterwards;
    // otherwise unticking it would lock it. When the frame is switched on, limitReps_Click runs
    // last, to take the repetitions box back out of use if no limit is ticked.
    EnableControls(this, on, repeatFrame);
    repeatSlides->setEnabled(true);
    if (on)
        limitReps_Click();
}

void MultimediaDlg::limitReps_Click()
{
    repetitions->setEnabled(limitReps->isChecked());
    maxLabel->setEnabled(limitReps->isChecked());
}

void MultimediaDlg::overlayComposite_Click()
{
    const bool on = overlayComposite->isChecked();
    // The three frames are switched one by one and the tick box last, because it lies in the first
    // of them and has to stay usable for ticking again.
    for (QWidget* frame : {static_cast<QWidget*>(overlayCompositeFrame),
             static_cast<QWidget*>(overlayCompositeStandardFrame),
             static_cast<QWidget*>(overlayCompositeStandardGreenScreen)})
        EnableControls(this, on, frame);
    overlayComposite->setEnabled(true);
    RefreshPreview();
}

void MultimediaDlg::overlayCompositeType_Click()
{
    // Green and blue screen share the chromakey group. An index past 2, which an item entered by
    // the user gets, hides both groups.
    const int type = overlayCompositeType->currentIndex();
    overlayCompositeStandardFrame->setVisible(type == 0);
    overlayCompositeStandardGreenScreen->setVisible(type == 1 || type == 2);
    RefreshPreview();
}

QColor MultimediaDlg::HexToColor(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    // Expects six hex digits, red first: 00FF00 is 65280 and gives pure green. Another length, or
    // text that is not hexadecimal, gives black. fromRgb ignores the alpha byte, so the zero there
    // still makes an opaque colour.
    if (text.size() != 6 || !ok)
        return QColor(Qt::black);
    return QColor::fromRgb(value);
}

void MultimediaDlg::paintSwatch(int index)
{
    // A swatch with an empty colour takes the window's button colour; text that is not a colour
    // shows black, as HexToColor returns it.
    const QString colour = transColors.at(index).clr.isEmpty()
        ? palette().color(QPalette::Button).name()
        : HexToColor(transColors.at(index).clr).name();
    // The selected swatch looks pressed in.
    const QString border = index == selectedSwatch ? QStringLiteral("2px inset #202020")
                                                   : QStringLiteral("2px outset #b0b0b0");
    overlayTransColorSwatch.at(index)->setStyleSheet(
        QStringLiteral("QToolButton { background-color: %1; border: %2; }").arg(colour, border));
    overlayTransColorSwatch.at(index)->setProperty("selectedSwatch", index == selectedSwatch);
}

void MultimediaDlg::overlayTransColorSwatch_Click(int index)
{
    // selectedSwatch is set before painting, since paintSwatch compares with it, and every swatch
    // is painted so that the one selected before loses its pressed look. The boxes are filled by
    // setText, which sends no focus event, so nothing is written back.
    selectedSwatch = index;
    for (int i = 0; i < overlayTransColorSwatch.size(); ++i)
        paintSwatch(i);
    overlayTransparentColor->setText(transColors.at(index).clr);
    overlayTransparentTolerance->setText(QString::number(transColors.at(index).tolerance));
}

void MultimediaDlg::overlayPosition_Click(int index)
{
    // Places the part of the video that is left after trimming. With width 160 and trims of 10
    // left and 10 right, 140 remain: the left column gives 0, the middle one (320 - 140) / 2 = 90
    // and the right one 320 - 140 = 180. Division by 2.0 keeps the half for odd sizes, and a video
    // larger than the picture gives negative positions.
    const int width = wholeOf(overlayWidth, 160) - (wholeOf(overlayTrimLeft, 0) + wholeOf(overlayTrimRight, 0));
    const int height = wholeOf(overlayHeight, 120) - (wholeOf(overlayTrimTop, 0) + wholeOf(overlayTrimBottom, 0));
    const int column = index % 3;
    const int row = index / 3;
    overlayLeft->setText(column == 0 ? QStringLiteral("0")
            : column == 1            ? NumberText::format((kOutputWidth - width) / 2.0)
                                     : QString::number(kOutputWidth - width));
    overlayTop->setText(row == 0 ? QStringLiteral("0")
            : row == 1           ? NumberText::format((kOutputHeight - height) / 2.0)
                                 : QString::number(kOutputHeight - height));
    RefreshPreview();
}

void MultimediaDlg::transCombo_Click(bool in)
{
    QComboBox* list = in ? transInCombo : transOutCombo;
    // A new transition starts with its own default options.
    (in ? paramIn : paramOut).clear();
    (in ? transInOptions : transOutOptions)
        ->setVisible(list->currentIndex() >= 0 && TransitionParam::HasTransitionOptions(list->currentText()));
}

void MultimediaDlg::transOptions_Click(bool in)
{
    const QString name = (in ? transInCombo : transOutCombo)->currentText();
    // A reference, so that accepted options go straight into paramIn or paramOut; closing the
    // window with another result leaves the old ones.
    QString& param = in ? paramIn : paramOut;
    TransitionOptions options(this);
    options.Init(name, param, numberOf(transitionLength, 0.5));
    options.exec();
    if (options.result == 1)
        param = options.g_xml;
}

void MultimediaDlg::transitionLength_Change()
{
    // Flip Turn's flip counts are bounded by the length they were set for.
    if (transInCombo->currentText() == QLatin1String("Flip Turn"))
        paramIn.clear();
    if (transOutCombo->currentText() == QLatin1String("Flip Turn"))
        paramOut.clear();
}

void MultimediaDlg::videoImageBrowse_Click()
{
    const QString file = ShowOpenDialog(this, QStringLiteral("Select Image"), QStringLiteral(".jpg"),
        kBrowseFilter, QString());
    if (!file.isEmpty())
        videoImageName->setText(file);
}

// ---- Overlay boxes -------------------------------------------------------

QString MultimediaDlg::normalise(BoxRule rule, const QString& text, const QString& preset)
{
    // Text that is not a number becomes the preset, so a normalised box holds something readable
    // once the focus has left it.
    const std::optional<double> value = NumberText::tryParse(text);
    if (!value)
        return preset;
    switch (rule) {
    case BoxRule::Size: {
        // Sizes are brought to a multiple of 4: 150 gives 150 / 4 = 37.5, rounded to 38, thus 152,
        // while 146 gives 36.5, rounded to 36, thus 144. Text whose floored value already is a
        // multiple is returned unchanged.
        const double whole = clampShort(std::floor(*value));
        if (std::fmod(whole, 4.0) == 0)
            return text;
        // std::nearbyint rounds halves to the even neighbour.
        return QString::number(4 * qint64(std::nearbyint(whole / 4)));
    }
    case BoxRule::Whole:
        return QString::number(qint64(clampShort(std::floor(*value))));
    case BoxRule::Tolerance:
        return QString::number(qint64(clampShort(std::nearbyint(*value))));
    }
    return text;
}

bool MultimediaDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only looks at the event and then passes it on to the base class, so the box still handles
    // its own focus change afterwards. Because the filter runs before the box, the text read on
    // FocusOut is what the user left there.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        for (const OverlayBox& entry : std::as_const(overlayBoxes_)) {
            if (entry.box != watched)
                continue;
            if (event->type() == QEvent::FocusIn)
                boxFocusGained(entry.box);
            else
                boxFocusLost(entry.box);
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MultimediaDlg::boxFocusGained(QLineEdit* box)
{
    textBeforeEdit = box->text();
}

void MultimediaDlg::boxFocusLost(QLineEdit* box)
{
    for (const OverlayBox& entry : std::as_const(overlayBoxes_)) {
        if (entry.box != box)
            continue;
        // Normalising comes first because the steps below read the box again: a tolerance typed as
        // 12.6 is turned into 13 here, and toInt then reads 13, where it would have read the raw
        // text as 0.
        if (entry.normalised)
            box->setText(normalise(entry.rule, box->text(), entry.preset));
        break;
    }
    if (box == overlayTransparentTolerance) {
        transColors[selectedSwatch].tolerance = overlayTransparentTolerance->text().toInt();
    } else if (box == overlayTransparentColor) {
        transColors[selectedSwatch].clr = overlayTransparentColor->text();
        paintSwatch(selectedSwatch);
    }
    // Compares the text after normalising, so typing 150 as the width where 152 stood starts no
    // render.
    if (box->text() != textBeforeEdit)
        RefreshPreview();
}

bool MultimediaDlg::pickColor(const QPoint& point)
{
    if (methodCombo->currentIndex() != 3 || !overlayComposite->isChecked()
        || overlayCompositeType->currentIndex() != 0)
        return false;
    const std::optional<QColor> colour = MediaPlayer1->pixelAt(point);
    if (!colour)
        return false;
    // As if typed into the colour box.
    boxFocusGained(overlayTransparentColor);
    // Two zero-padded digits for each channel, in upper case, the form HexToColor expects: red 0,
    // green 255 and blue 10 give 00FF0A.
    overlayTransparentColor->setText(QStringLiteral("%1%2%3")
                                         .arg(colour->red(), 2, 16, QLatin1Char('0'))
                                         .arg(colour->green(), 2, 16, QLatin1Char('0'))
                                         .arg(colour->blue(), 2, 16, QLatin1Char('0'))
                                         .toUpper());
    // Does the rest the way a typed colour would: the text goes into the selected swatch, the
    // swatch is repainted and the preview is refreshed if the colour is new.
    boxFocusLost(overlayTransparentColor);
    return true;
}

// ---- Preview -------------------------------------------------------------

void MultimediaDlg::showPreviewError(const QString& text)
{
    previewError_ = text;
    previewStatus->setText(text);
}

void MultimediaDlg::setTransportEnabled(bool enabled)
{
    for (QWidget* control : {static_cast<QWidget*>(playButton), static_cast<QWidget*>(pauseButton),
             static_cast<QWidget*>(stopButton), static_cast<QWidget*>(mediaSlider)})
        control->setEnabled(enabled);
}

void MultimediaDlg::updateSlider()
{
    // Leaves the slider alone while the user holds it, or the timer would pull it away from the
    // mouse.
    if (!player_->isLoaded() || mediaSlider->isSliderDown())
        return;
    const double duration = player_->duration();
    if (duration <= 0)
        return;
    // Position 30 of 120 gives 0.25 and so 2500. The clamp covers a position slightly outside the
    // file's range, and the check above prevents a division by zero.
    mediaSlider->setValue(int(std::clamp(player_->position() / duration, 0.0, 1.0) * 10000));
}

void MultimediaDlg::Preview_Click()
{
    if (rendering_)
        return;
    // A full preview takes a new builder, so it reads the present XML from the source, and it adds
    // the CreatePost step that RefreshPreview leaves out. Missing XML callbacks count as empty
    // text, but a missing builder callback ends the preview with an error.
    previewError_.clear();
    QString script;
    try {
        if (!source_.newBuilder)
            throw automation::Error(QStringLiteral("The script builder is not available"));
        std::unique_ptr<ClipBuilder> builder = source_.newBuilder();
        builder->SetXML(source_.concatXML ? source_.concatXML() : QString(),
            source_.sequenceXML ? source_.sequenceXML() : QString());
        QString name = QStringLiteral("preview_build.avs");
        double delay = previewAudioDelay;
        const QString layout = builder->CreateEmbeddedScript(name, delay, BuildMultimediaXML(), true);
        if (layout.isEmpty())
            throw automation::Error(QStringLiteral("The layout script could not be built"));
        QString postName = QStringLiteral("preview_post");
        script = builder->CreatePost(source_.postXML ? source_.postXML() : QString(), postName, layout);
    } catch (const automation::Error& error) {
        showPreviewError(error.description());
        return;
    }
    // Set before playScript, because a change of the overlay settings during the first render has
    // to reach the queue in RefreshPreview instead of being ignored.
    previewStarted_ = true;
    playScript(script, 0, true);
}

void MultimediaDlg::RefreshPreview()
{
    // previewStarted_ also vouches for source_.newBuilder, which is used below without a test:
    // Preview_Click sets the flag only after having called that callback.
    if (!previewStarted_ || loading_)
        return;
    if (rendering_) {
        // However many changes arrive during a render, one flag stands for them all, and the
        // refresh it leads to reads the controls as they are then.
        refreshQueued_ = true;
        return;
    }
    QString script;
    try {
        // Unlike Preview_Click, this keeps its builder between refreshes, so the concat and
        // sequence XML is fetched once and not for each changed box.
        if (!previewBuilder) {
            previewBuilder = source_.newBuilder();
            previewBuilder->SetXML(source_.concatXML ? source_.concatXML() : QString(),
                source_.sequenceXML ? source_.sequenceXML() : QString());
        }
        QString name = QStringLiteral("preview_build.avs");
        double delay = previewAudioDelay;
        script = previewBuilder->CreateEmbeddedScript(name, delay, BuildMultimediaXML(), true);
        if (script.isEmpty())
            throw automation::Error(QStringLiteral("The layout script could not be built"));
    } catch (const automation::Error& error) {
        previewBuilder.reset();
        showPreviewError(error.description());
        return;
    }
    // A preview that is not loaded (still loading, or failed) keeps its state.
    if (!player_->isLoaded())
        return;
    // Carries the present position and play state over to the new file, so the picture changes
    // without jumping back to the start.
    playScript(script, player_->position(), player_->isPlaying());
}

void MultimediaDlg::playScript(const QString& script, double position, bool play)
{
    // Raised before the render starts, since Preview_Click, RefreshPreview and the Stop button all
    // look at it. Stop is enabled even if nothing is loaded, because during a render it cancels.
    rendering_ = true;
    cancelRender_ = false;
    previewButton->setEnabled(false);
    stopButton->setEnabled(true);
    const QString work = QStringLiteral("Rendering the preview");
    const QString title = QStringLiteral("Multimedia");
    previewStatus->setText(work + QStringLiteral("..."));
    // The script's sources (slides, recording) may have changed without the script.
    PreviewFile::discard(script);
    PreviewFile::Result prepared;
    bool cancelledByUser = false;
    {
        // A render that takes a while shows a progress window, the one window that takes
        // input meanwhile: its Cancel stops the render; this window's controls take no input
        // until the render has ended.
        WorkProgress progress(this, title, work);
        avs::RenderOptions options;
        // The flag gathers three sources, the Stop button, done() and the progress window's
        // Cancel, and once true it stays true for this render.
        options.cancelRequested = [this, &progress] {
            cancelRender_ = cancelRender_ || progress.cancelRequested();
            return cancelRender_;
        };
        prepared = PreviewFile::prepare(script, options);
        // Read into a local while the progress window still exists; the window is gone by the time
        // the message is chosen.
        cancelledByUser = progress.cancelRequested();
    }
    rendering_ = false;
    previewButton->setEnabled(true);
    stopButton->setEnabled(player_->isLoaded());
    // Tested before the result, so that a render stopped on purpose is not reported as a failure.
    // The separate message appears only for the progress window's Cancel; the Stop button leaves
    // it at the status text. The player has not been given a new file, so an earlier preview stays
    // loaded.
    if (cancelRender_) {
        previewStatus->setText(QStringLiteral("The preview was stopped."));
        if (cancelledByUser)
            cancelling::tell(this, work, cancelling::nothingChanged(), title);
        return;
    }
    if (!prepared.ok()) {
        showPreviewError(prepared.errorText);
        return;
    }
    previewError_.clear();
    // Stored before open(), since the loaded handler takes it from there and must find it however
    // soon it runs.
    pending_ = Pending{position, play};
    player_->open(prepared.path);
    if (refreshQueued_) {
        refreshQueued_ = false;
        // Goes through the event loop, so the refresh starts after this call has returned and not
        // nested inside it.
        QTimer::singleShot(0, this, &MultimediaDlg::RefreshPreview);
    }
}

// ---- Closing ---------------------------------------------------------------

void MultimediaDlg::reject()
{
    // Cancel and the close box alike.
    DialogResult = 2;
    QDialog::reject();
}

void MultimediaDlg::done(int code)
{
    // accept() and reject() both end here, so this is the one place that halts the dialog's
    // activity on closing. Raising the flag makes a running render stop when it next asks, and
    // playScript then returns before opening the file.
    cancelRender_ = true;
    mediaTimer->stop();
    player_->stop();
    QDialog::done(code);
}
