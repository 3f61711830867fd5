/*
 * Plays one stretch of a media file and lets the user mark a part of it. The player works in
 * seconds of the whole file, the marks in seconds from the clip's start and the slider in tenths
 * from that start, so nearly every handler adds or subtracts clipStart_ or goes through tenths.
 * Init stores the clip, and Form_Load checks it, reads its frame rate, opens the player and shows
 * the earlier marks. Afterwards the timer copies the player's position to the slider and label,
 * while buttons and boxes change the marks, the slider band and the box texts together. OK settles
 * both boxes before it accepts.
 */
#include "TrimVideo.h"

#include "Cancelling.h"
#include "FactsReading.h"
#include "Module1.h"
#include "Prompter.h"
#include "QtMediaPlayer.h"
#include "WorkProgress.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>

// A slider that also shows the marked selection as a band along its groove.
class TrimSlider : public QSlider {
public:
    explicit TrimSlider(QWidget* parent)
        : QSlider(Qt::Horizontal, parent)
    {
        setMinimumHeight(28);
    }
    int selStart = 0;
    int selLength = 0;

protected:
    // Draws the band first and lets QSlider paint over it, so the handle stays visible. The
    // painter lives inside the if block because it must be gone before the base class opens its
    // own on the same widget.
    void paintEvent(QPaintEvent* event) override
    {
        if (selLength > 0 && maximum() > 0) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
            // The handle's centre travels the groove's width less one handle length, so the band
            // uses the same span and half a handle as offset to line up with it. With a groove of
            // 210 pixels from 0, a handle of 10 and a maximum of 100, value 50 lands at 5 + 100 =
            // 105.
            const int span = groove.width() - handle;
            const auto x = [&](int value) {
                return groove.left() + handle / 2
                    + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
            };
            // Marks are clamped to the slider's range, and the band is at least one pixel wide, so
            // a very short selection still shows.
            const int from = x(std::clamp(selStart, 0, maximum()));
            const int to = x(std::clamp(selStart + selLength, 0, maximum()));
            QPainter painter(this);
            painter.fillRect(QRect(from, height() - 6, std::max(to - from, 1), 5), QColor(40, 110, 220));
        }
        QSlider::paintEvent(event);
    }
};

namespace {

// Tenths of a second as the slider counts them, rounded to the nearest.
int tenths(double seconds) { return int(std::lround(seconds * 10)); }

} // namespace

TrimVideo::TrimVideo(PlayerFactory players, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TrimVideo"));
    setWindowTitle(QStringLiteral("  Trim Video"));
    auto* layout = new QVBoxLayout(this);
    video_ = new QVideoWidget(this);
    video_->setObjectName(QStringLiteral("ltmmPlay"));
    video_->setMinimumSize(320, 240);
    layout->addWidget(video_, 1);
    timeSlider = new TrimSlider(this);
    timeSlider->setObjectName(QStringLiteral("timeSlider"));
    layout->addWidget(timeSlider);
    positionLabel_ = new QLabel(this);
    positionLabel_->setObjectName(QStringLiteral("positionLabel"));
    layout->addWidget(positionLabel_);

    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto* playRow = new QHBoxLayout;
    auto* play = button("playButton", QStringLiteral("Play"));
    auto* pause = button("btnPause", QStringLiteral("Pause"));
    auto* stop = button("stopPlayButton", QStringLiteral("Stop"));
    auto* prev = button("btnPrev", QStringLiteral("Previous Frame"));
    auto* next = button("btnNext", QStringLiteral("Next Frame"));
    for (QPushButton* b : {play, pause, stop, prev, next})
        playRow->addWidget(b);
    layout->addLayout(playRow);

    auto* marks = new QGridLayout;
    auto* selStart = button("btnSelStart", QStringLiteral("Mark Selection Start"));
    auto* selEnd = button("btnSelEnd", QStringLiteral("Mark Selection End"));
    btnStart = button("btnStart", QStringLiteral("Selection Start"));
    btnEnd = button("btnEnd", QStringLiteral("Selection End"));
    markInText = new QLineEdit(this);
    markInText->setObjectName(QStringLiteral("markInText"));
    markOutText = new QLineEdit(this);
    markOutText->setObjectName(QStringLiteral("markOutText"));
    for (QLineEdit* box : {markInText, markOutText}) {
        box->setPlaceholderText(QStringLiteral("00:00:00.0"));
        box->setMaximumWidth(110);
    }
    marks->addWidget(selStart, 0, 0);
    marks->addWidget(markInText, 0, 1);
    marks->addWidget(btnStart, 0, 2);
    marks->addWidget(selEnd, 1, 0);
    marks->addWidget(markOutText, 1, 1);
    marks->addWidget(btnEnd, 1, 2);
    marks->setColumnStretch(3, 1);
    layout->addLayout(marks);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    auto* ok = button("okCmd", QStringLiteral("OK"));
    auto* cancel = button("cancelCmd", QStringLiteral("Cancel"));
    ok->setDefault(true);
    closeRow->addWidget(ok);
    closeRow->addWidget(cancel);
    layout->addLayout(closeRow);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(100);

    // A factory supplies its own player and receives the video widget to draw on; without one the
    // dialog connects the widget to a QtMediaPlayer itself.
    if (players) {
        player_ = players(video_);
    } else {
        auto real = std::make_unique<QtMediaPlayer>();
        real->setVideoWidget(video_);
        player_ = std::move(real);
    }

    connect(play, &QPushButton::clicked, this, &TrimVideo::playButton_Click);
    connect(pause, &QPushButton::clicked, this, &TrimVideo::btnPause_Click);
    connect(stop, &QPushButton::clicked, this, &TrimVideo::stopPlayButton_Click);
    connect(prev, &QPushButton::clicked, this, &TrimVideo::btnPrev_Click);
    connect(next, &QPushButton::clicked, this, &TrimVideo::btnNext_Click);
    connect(btnStart, &QPushButton::clicked, this, &TrimVideo::btnStart_Click);
    connect(btnEnd, &QPushButton::clicked, this, &TrimVideo::btnEnd_Click);
    connect(selStart, &QPushButton::clicked, this, &TrimVideo::btnSelStart_Click);
    connect(selEnd, &QPushButton::clicked, this, &TrimVideo::btnSelEnd_Click);
    // editingFinished comes on Return as well as on loss of focus, so a handler may run twice for
    // one edit. The second run finds the text it has just shown and changes nothing.
    connect(markInText, &QLineEdit::editingFinished, this, &TrimVideo::markInText_LostFocus);
    connect(markOutText, &QLineEdit::editingFinished, this, &TrimVideo::markOutText_LostFocus);
    // sliderMoved reports the user's dragging. Setting the value from the timer while the handle
    // is released does not raise it, so a display update does not come back as a seek.
    connect(timeSlider, &QSlider::sliderMoved, this, &TrimVideo::timeSlider_Scroll);
    connect(UpdateTimer, &QTimer::timeout, this, &TrimVideo::UpdateTimer_Timer);
    connect(ok, &QPushButton::clicked, this, &TrimVideo::okCmd_Click);
    connect(cancel, &QPushButton::clicked, this, &TrimVideo::cancelCmd_Click);
    connect(player_.get(), &MediaPlayer::loaded, this, [this] {
        // The player may report loading late, after the user has moved already.
        if (currentPosition() < clipStart_)
            setCurrentPosition(clipStart_);
        UpdateTimer_Timer();
    });
    // Before the dialog is visible, Form_Load checks the player's error text itself; reacting here
    // as well would tell the user twice.
    connect(player_.get(), &MediaPlayer::errorOccurred, this, [this] {
        if (isVisible())
            unableToTrim();
    });
    connect(player_.get(), &MediaPlayer::finished, UpdateTimer, &QTimer::stop);
    resize(560, 520);
}

// Defined here, where MediaPlayer is a complete type, as the unique_ptr needs for deleting it. The
// member goes before the child widgets do, so the player is destroyed while its video widget still
// exists.
TrimVideo::~TrimVideo() = default;

void TrimVideo::Init(const QString& file, double clipStart, double clipEnd, double in, double out)
{
    clipFile_ = file;
    clipStart_ = clipStart;
    clipEnd_ = clipEnd;
    markIn = in;
    markOut = out;
}

// The common way out for a clip that cannot be opened or played. Timer and player are stopped
// before the message, so nothing runs on behind it.
void TrimVideo::unableToTrim()
{
    UpdateTimer->stop();
    player_->stop();
    Prompter::instance().message(this, QStringLiteral("Orbette is unable to trim the requested video"), {},
        QMessageBox::Ok, Prompter::Icon::Warning);
    accepted = false;
    reject();
}

// Checks run from the cheapest to the slowest: length, reading of the file, opening in the player.
// Only when all succeed are the slider and marks filled in, and every failure returns false after
// the user has been told.
bool TrimVideo::Form_Load()
{
    accepted = false;
    const double length = clipEnd_ - clipStart_;
    // The slider counts tenths of a second in 16 bits. A file that is missing or no regular
    // file is refused by its reading, which waits no longer than its storage answers.
    if (!(length > 0) || tenths(length) > 32767) {
        unableToTrim();
        return false;
    }
    const QString work = QStringLiteral("Reading %1").arg(QFileInfo(clipFile_).fileName());
    const QString title = QStringLiteral("Trim Video");
    bool cancelled = false;
    try {
        // The clip's frame rate, read while a progress window over the opener shows how much
        // of the file has been read; its Cancel ends the reading, and the dialog stays closed.
        WorkProgress progress(parentWidget(), title, work);
        // Cancelling is only noted here and told further down, once the progress window has gone
        // out of scope. The outer handler also runs after that window is destroyed.
        try {
            const avs::MediaFacts facts = FactsReading::read(
                QFileInfo(clipFile_).absoluteFilePath(), [&progress] { return progress.cancelRequested(); },
                [&progress](qint64 bytesRead, qint64 fileSize) { progress.setProgress(bytesRead, fileSize); });
            if (facts.fps.num > 0)
                frameLength_ = double(facts.fps.den) / double(facts.fps.num);
        } catch (const avs::MediaReadingCancelled&) {
            cancelled = true;
        }
    } catch (...) {
        unableToTrim();
        return false;
    }
    if (cancelled) {
        cancelling::tell(parentWidget(), work, QStringLiteral("The slide's trim marks are unchanged."), title);
        return false;
    }
    player_->open(clipFile_);
    if (!player_->errorText().isEmpty()) {
        unableToTrim();
        return false;
    }
    timeSlider->setMaximum(tenths(length));
    // A mark-out brings the mark-in along even at 0: marks of 0 and 5.3 select 53 tenths from the
    // start. A mark-in alone gives a selection of length 0, which draws no band.
    if (markOut != 0) {
        showMarkIn(markIn);
        showMarkOut(markOut);
        setSelection(tenths(markIn), tenths(markOut - markIn));
    } else if (markIn != 0) {
        showMarkIn(markIn);
        setSelection(tenths(markIn), 0);
    }
    setWindowTitle(QStringLiteral("  Trim Video - %1").arg(QFileInfo(clipFile_).fileName()));
    UpdateMarkButtons();
    return true;
}

// ---- Display ---------------------------------------------------------------------------

void TrimVideo::UpdateMarkButtons()
{
    btnEnd->setEnabled(!markOutText->text().isEmpty());
    btnStart->setEnabled(!markInText->text().isEmpty());
}

int TrimVideo::selectionStart() const { return timeSlider->selStart; }
int TrimVideo::selectionLength() const { return timeSlider->selLength; }

void TrimVideo::setSelection(int start, int length)
{
    timeSlider->selStart = start;
    timeSlider->selLength = length;
    // The two fields are plain integers, so the slider has to be told to repaint.
    timeSlider->update();
}

void TrimVideo::showMarkIn(double value)
{
    // The text is remembered so that the focus handler can recognise an untouched box. Without
    // that, parsing the shown tenths would round a mark such as 5.34 on a mere tab through the
    // box.
    shownIn_ = FormatTimecode(value);
    markInText->setText(shownIn_);
}

void TrimVideo::showMarkOut(double value)
{
    shownOut_ = FormatTimecode(value);
    markOutText->setText(shownOut_);
}

// Empties the box and its remembered text together; the value in markOut is left to the caller.
void TrimVideo::clearMarkOut()
{
    shownOut_.clear();
    markOutText->clear();
}

double TrimVideo::currentPosition() const { return player_->position(); }

void TrimVideo::setCurrentPosition(double seconds) { player_->setPosition(seconds); }

// Runs on each tick, and handlers also call it directly to refresh the display at once.
void TrimVideo::UpdateTimer_Timer()
{
    double position = currentPosition();
    // The clip ends at its end time, whatever follows in the file.
    if (player_->isPlaying() && position >= clipEnd_) {
        player_->pause();
        setCurrentPosition(clipEnd_);
        position = clipEnd_;
        UpdateTimer->stop();
    }
    timeSlider->setValue(std::clamp(tenths(position - clipStart_), 0, timeSlider->maximum()));
    positionLabel_->setText(FormatTimecode(std::max(position - clipStart_, 0.0)));
}

// ---- Playback ----------------------------------------------------------------------------

void TrimVideo::playButton_Click()
{
    player_->play();
    UpdateTimer->start();
}

void TrimVideo::btnPause_Click() { player_->pause(); }

// Stopping returns to the clip's start, not the file's. The timer is off by then, so the display
// is refreshed by hand.
void TrimVideo::stopPlayButton_Click()
{
    UpdateTimer->stop();
    player_->pause();
    player_->stop();
    setCurrentPosition(clipStart_);
    UpdateTimer_Timer();
}

// Value 53 in a clip that starts at 12 seconds seeks to 17.3. Restarting the timer after the seek
// gives the player a full interval before the next tick writes the slider again.
void TrimVideo::timeSlider_Scroll(int value)
{
    UpdateTimer->stop();
    setCurrentPosition(value / 10.0 + clipStart_);
    UpdateTimer->start();
}

void TrimVideo::btnNext_Click()
{
    player_->pause();
    double position = currentPosition() + frameLength_;
    if (position > clipEnd_)
        position = clipEnd_;
    setCurrentPosition(position);
    UpdateTimer_Timer();
}

void TrimVideo::btnPrev_Click()
{
    player_->pause();
    double position = currentPosition() - frameLength_;
    if (position < clipStart_)
        position = clipStart_;
    setCurrentPosition(position);
    UpdateTimer_Timer();
}

void TrimVideo::btnStart_Click()
{
    if (markInText->text().isEmpty())
        return;
    setCurrentPosition(clipStart_ + markIn);
    UpdateTimer_Timer();
}

void TrimVideo::btnEnd_Click()
{
    if (markOutText->text().isEmpty())
        return;
    setCurrentPosition(clipStart_ + markOut);
    UpdateTimer_Timer();
}

// ---- Marks -------------------------------------------------------------------------------

void TrimVideo::btnSelStart_Click()
{
    markIn = std::max(currentPosition() - clipStart_, 0.0);
    showMarkIn(markIn);
    if (markOut > markIn) {
        setSelection(tenths(markIn), tenths(markOut - markIn));
    } else {
        setSelection(tenths(markIn), 0);
        markOut = 0;
        clearMarkOut();
    }
    UpdateMarkButtons();
}

void TrimVideo::btnSelEnd_Click()
{
    const double t = currentPosition() - clipStart_;
    // Without a mark-in markIn is 0, so any later position is accepted and the start box is then
    // filled with the clip's beginning.
    if (t > markIn) {
        markOut = std::min(t, clipEnd_ - clipStart_);
        showMarkOut(markOut);
        setSelection(tenths(markIn), tenths(markOut - markIn));
        if (markInText->text().isEmpty())
            showMarkIn(markIn);
    } else {
        clearMarkOut();
    }
    UpdateMarkButtons();
}

// Takes over what was typed into the mark-in box, or puts the old mark back if it does not fit.
void TrimVideo::markInText_LostFocus()
{
    const QString text = markInText->text();
    // The test for empty text matters because the remembered text is empty too when there is no
    // mark; an empty box has to reach the clearing branch below.
    if (text == shownIn_ && !text.isEmpty()) {
        // Left without a change: the mark stays as it is, not as its tenths show it.
        UpdateMarkButtons();
        return;
    }
    // Emptying the mark-in removes the whole selection, mark-out included.
    if (text.isEmpty()) {
        setSelection(0, 0);
        shownIn_.clear();
        clearMarkOut();
        markIn = 0;
        markOut = 0;
        UpdateMarkButtons();
        return;
    }
    const double t = ParseTimecode(text);
    const double length = clipEnd_ - clipStart_;
    // ParseTimecode gives -1 for text it cannot read; that and times outside the clip restore the
    // last mark-in.
    if (t == -1 || t < 0 || t > length) {
        showMarkIn(markIn);
    } else if (markOutText->text().isEmpty() || t < markOut) {
        markIn = t;
        showMarkIn(markIn);
        if (markOut > markIn) {
            setSelection(tenths(markIn), tenths(markOut - markIn));
        } else {
            setSelection(tenths(markIn), 0);
            markOut = 0;
            clearMarkOut();
        }
    } else {
        // Refused because it is not before the mark-out: with a mark-out at 5, typing 7 shows the
        // old mark-in again.
        setSelection(tenths(markIn), timeSlider->selLength);
        showMarkIn(markIn);
    }
    UpdateMarkButtons();
}

// The counterpart for the mark-out. Emptying this box removes the mark-out alone and keeps the
// start of the selection.
void TrimVideo::markOutText_LostFocus()
{
    const QString text = markOutText->text();
    if (text == shownOut_ && !text.isEmpty()) {
        UpdateMarkButtons();
        return;
    }
    if (text.isEmpty()) {
        setSelection(timeSlider->selStart, 0);
        shownOut_.clear();
        markOut = 0;
        UpdateMarkButtons();
        return;
    }
    const double t = ParseTimecode(text);
    const double length = clipEnd_ - clipStart_;
    if (t == -1) {
        clearMarkOut();
    } else if (t > markIn && t <= length) {
        markOut = t;
        showMarkOut(markOut);
        setSelection(tenths(markIn), tenths(markOut - markIn));
        if (markInText->text().isEmpty())
            showMarkIn(markIn);
    } else if (markOut > 0) {
        // A time out of range gives way to the mark-out set before, if there is one.
        showMarkOut(markOut);
    } else {
        clearMarkOut();
    }
    UpdateMarkButtons();
}

// ---- Closing ---------------------------------------------------------------------------

void TrimVideo::okCmd_Click()
{
    // A changed box counts as it would when the focus leaves it.
    markInText_LostFocus();
    markOutText_LostFocus();
    if (markInText->text().isEmpty())
        markIn = 0;
    if (markOutText->text().isEmpty())
        markOut = 0;
    accepted = true;
    UpdateTimer->stop();
    player_->stop();
    accept();
}

// The marks may have been changed by now, but accepted is still false from Form_Load, which tells
// the opener to ignore them.
void TrimVideo::cancelCmd_Click()
{
    UpdateTimer->stop();
    player_->stop();
    reject();
}
