#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class MediaPlayer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVideoWidget;
class TrimSlider;

// "Trim Video": which part of one slide's clip the build keeps. The clip is the stretch
// from clipStart to clipEnd of a media file; the dialog plays it and sets a mark-in and a
// mark-out, both seconds from the clip's start (0: no mark). The opener calls Init, then
// Form_Load (false: the clip cannot be trimmed, the user has been told, or the user
// cancelled the reading of the clip), shows the dialog modally and reads `accepted`,
// `markIn` and `markOut`.
//
// Marks are set with the buttons at the playing position, by moving the slider or
// stepping frames first, or by typing a time code (00:00:05.3) into a mark's box. A mark
// typed outside the clip, a mark-in at or after the mark-out and a mark-out at or before
// the mark-in are refused. Leaving a mark's box without changing its text keeps the mark
// exactly as it was (the box shows tenths only).
class TrimVideo : public QDialog {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(QVideoWidget*)>;

    // An empty factory plays with the real player.
    explicit TrimVideo(PlayerFactory players = {}, QWidget* parent = nullptr);
    ~TrimVideo() override;

    double markIn = 0;
    double markOut = 0;
    bool accepted = false;

    void Init(const QString& file, double clipStart, double clipEnd, double markIn, double markOut);
    bool Form_Load();

    // ---- Handlers (public so that tests can drive them as the user would)
    void playButton_Click();
    void btnPause_Click();
    void stopPlayButton_Click();
    void btnNext_Click();
    void btnPrev_Click();
    void btnStart_Click();
    void btnEnd_Click();
    void btnSelStart_Click();
    void btnSelEnd_Click();
    void markInText_LostFocus();
    void markOutText_LostFocus();
    void timeSlider_Scroll(int value);
    void UpdateTimer_Timer();
    void okCmd_Click();
    void cancelCmd_Click();

    MediaPlayer& player() { return *player_; }
    // The slider's selection, in tenths of a second from the clip's start.
    int selectionStart() const;
    int selectionLength() const;

private:
    void UpdateMarkButtons();
    void setSelection(int start, int length);
    void showMarkIn(double value);
    void showMarkOut(double value);
    void clearMarkOut();
    double currentPosition() const;
    void setCurrentPosition(double seconds);
    void unableToTrim();

    std::unique_ptr<MediaPlayer> player_;
    QString clipFile_;
    double clipStart_ = 0;
    double clipEnd_ = 0;
    double frameLength_ = 1.0 / 15;
    // The texts the mark boxes were last given, to tell a typed change from tabbing through.
    QString shownIn_, shownOut_;

    QVideoWidget* video_ = nullptr;
    TrimSlider* timeSlider = nullptr;
    QTimer* UpdateTimer = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnEnd = nullptr;
    QLineEdit* markInText = nullptr;
    QLineEdit* markOutText = nullptr;
    QLabel* positionLabel_ = nullptr;
};
