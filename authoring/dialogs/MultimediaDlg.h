#pragma once

#include "transColor.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ClipBuilder;
class MediaPlayer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class VideoFrameView;

// What the layout preview needs of the open project.
struct MultimediaPreviewSource {
    // A new script builder writing into the project's media folder; may throw
    // automation::Error.
    std::function<std::unique_ptr<ClipBuilder>()> newBuilder;
    std::function<QString()> concatXML;
    // The SEQUENCES document with the first offset 0.
    std::function<QString()> sequenceXML;
    std::function<QString()> postXML;
};

// "Podcast Settings": how the rendered presentation combines slides and
// video (the MULTIMEDIA document), with a preview rendered from the current
// settings and played in the dialog.
//
// Init loads the controls from the document; OK builds a new document from
// them. The overlay boxes are normalised when they lose the focus and refresh
// a running preview when their text changed; a text that is not a number
// there, or when the document is built, takes the box's preset.
//
// The preview: the Preview button renders the layout with the project's
// post-production and plays it; afterwards every overlay change renders the
// layout alone again and reloads it at the same position, playing or paused
// as it was. A press on the picture, with the overlay method, keying on and
// the "Standard" type, takes that pixel's colour for the selected swatch.
class MultimediaDlg : public QDialog {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(VideoFrameView*)>;

    // Without a player factory the preview plays through QtMultimedia.
    explicit MultimediaDlg(
        MultimediaPreviewSource preview, QWidget* parent = nullptr, PlayerFactory players = {});
    ~MultimediaDlg() override;

    short DialogResult = 0; // 1 after OK; 2 after Cancel or the close box

    // The document (possibly empty) and the project's media type (1: audio
    // only); loads the controls.
    void Init(const QString& xml, short mediaType);
    QString getXML() const { return multimediaXML; }

    // The document of the controls as they stand.
    QString BuildMultimediaXML() const;

    // Renders the layout again after an overlay setting changed; nothing
    // before the Preview button has started a preview.
    void RefreshPreview();
    // The Preview button.
    void Preview_Click();

    // The colour pick: a press on the picture at `point` (picture widget
    // coordinates). False when the state or the point allows no pick.
    bool pickColor(const QPoint& point);

    MediaPlayer* player() const { return player_.get(); }
    // The reason the last preview failed; empty when it worked.
    QString previewError() const { return previewError_; }

    // The normalisations of the overlay boxes on leaving them.
    enum class BoxRule { Size, Whole, Tolerance };
    static QString normalise(BoxRule rule, const QString& text, const QString& preset);
    // Six hexadecimal digits red, green, blue; black for other text.
    static QColor HexToColor(const QString& text);

    void reject() override;
    void done(int code) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct OverlayBox {
        QLineEdit* box;
        BoxRule rule;
        QString preset;
        bool normalised;
    };

    void buildControls();
    QWidget* buildInterleavePanel();
    QWidget* buildOverlayPanel();
    QWidget* buildPreviewPanel();
    QLineEdit* addNumberBox(QWidget* parent, const char* name, const QString& preset);

    void load();
    void selectTransition(QComboBox* list, const QString& name);

    void methodCombo_Click();
    void repeatSlides_Click();
    void limitReps_Click();
    void overlayComposite_Click();
    void overlayCompositeType_Click();
    void overlayTransColorSwatch_Click(int index);
    void overlayPosition_Click(int index);
    void transCombo_Click(bool in);
    void transOptions_Click(bool in);
    void transitionLength_Change();
    void videoImageBrowse_Click();
    void paintSwatch(int index);

    void boxFocusGained(QLineEdit* box);
    void boxFocusLost(QLineEdit* box);

    // Renders a script into the preview file and has the player load it,
    // then seek to `position` and play or pause.
    void playScript(const QString& script, double position, bool play);
    void setTransportEnabled(bool enabled);
    void showPreviewError(const QString& text);
    void updateSlider();

    MultimediaPreviewSource source_;
    PlayerFactory players_;

    QString multimediaXML;
    short mediaType = 0;
    QList<transColor> transColors;
    int selectedSwatch = 0;
    QString textBeforeEdit;
    QStringList transitionNames;
    QString paramIn, paramOut;

    std::unique_ptr<ClipBuilder> previewBuilder;
    double previewAudioDelay = 0;
    std::unique_ptr<MediaPlayer> player_;
    bool previewStarted_ = false;
    bool loading_ = false;
    bool rendering_ = false;
    bool cancelRender_ = false;
    bool refreshQueued_ = false;
    // What to do once the player has loaded the new preview.
    struct Pending {
        double position;
        bool play;
    };
    std::optional<Pending> pending_;
    QString previewError_;

    QComboBox* methodCombo = nullptr;
    QGroupBox* videoImageFrame = nullptr;
    QLineEdit* videoImageName = nullptr;
    QGroupBox* simpleSettingsFrame = nullptr;
    QLineEdit* slideStartOffset = nullptr;
    QLineEdit* slideDuration = nullptr;
    QComboBox* transInCombo = nullptr;
    QComboBox* transOutCombo = nullptr;
    QToolButton* transInOptions = nullptr;
    QToolButton* transOutOptions = nullptr;
    QLineEdit* transitionLength = nullptr;
    QGroupBox* repeatFrame = nullptr;
    QCheckBox* repeatSlides = nullptr;
    QCheckBox* limitReps = nullptr;
    QLineEdit* repetitions = nullptr;
    QLabel* maxLabel = nullptr;
    QLineEdit* gapDuration = nullptr;
    QGroupBox* overlayFrame = nullptr;
    QLineEdit* overlayWidth = nullptr;
    QLineEdit* overlayHeight = nullptr;
    QLineEdit* overlayOpacity = nullptr;
    QLineEdit* overlayTrimLeft = nullptr;
    QLineEdit* overlayTrimTop = nullptr;
    QLineEdit* overlayTrimRight = nullptr;
    QLineEdit* overlayTrimBottom = nullptr;
    QLineEdit* overlayLeft = nullptr;
    QLineEdit* overlayTop = nullptr;
    QGroupBox* overlayCompositeFrame = nullptr;
    QCheckBox* overlayComposite = nullptr;
    QComboBox* overlayCompositeType = nullptr;
    QGroupBox* overlayCompositeStandardFrame = nullptr;
    QList<QToolButton*> overlayTransColorSwatch;
    QLineEdit* overlayTransparentColor = nullptr;
    QLineEdit* overlayTransparentTolerance = nullptr;
    QGroupBox* overlayCompositeStandardGreenScreen = nullptr;
    QLineEdit* overlayLow = nullptr;
    QLineEdit* overlayHigh = nullptr;
    QLineEdit* overlayGamma = nullptr;
    QComboBox* overlayMode = nullptr;
    QPushButton* previewButton = nullptr;
    VideoFrameView* MediaPlayer1 = nullptr;
    QSlider* mediaSlider = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QLabel* previewStatus = nullptr;
    QTimer* mediaTimer = nullptr;

    QList<OverlayBox> overlayBoxes_;
};
