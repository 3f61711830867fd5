#pragma once

#include "PostDocument.h"
#include "PostFieldCheck.h"

#include <QColor>
#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class MediaPlayer;
class PostHost;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;

// "Post Processing": the intro, titles, outro and credits of the rendered presentation.
// The opener hands in the project's documents (SetConcatXML, SetSequenceXML, SetPostData,
// SetSync), shows the window modally and reads `accepted` afterwards: 1 after OK, which
// has stored the POST document through the host; 2 after Cancel; 0 when the window was
// closed through its frame. Each window starts from its initial state, so `accepted` is
// 0 for every opening.
//
// The preview and the four Test buttons render their script and play it in the window's
// player; the samples are written to the user's own data folder.
class Post : public QDialog {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(QVideoWidget*)>;
    // A colour from the colour dialog; nothing when it was cancelled.
    using ColourChooser = std::function<std::optional<QColor>(QWidget* parent)>;

    // Empty `players` plays with the real player; the colour dialog likewise.
    explicit Post(PostHost& host, PlayerFactory players = {}, QWidget* parent = nullptr);
    ~Post() override;

    short accepted = 0;
    short currentTab = 1;

    void setColourChooser(ColourChooser chooser) { chooseColour_ = std::move(chooser); }

    void SetConcatXML(const QString& xml) { concatXml_ = xml; }
    void SetSequenceXML(const QString& xml) { sequenceXml_ = xml; }
    // Fills the fields from a stored document. A text that does not parse is reported
    // ("Post definition is corrupt "); a text without a versioned POST element is ignored.
    // Either way OK asks before it replaces the stored text.
    void SetPostData(const QString& text);
    void SetSync(double sync) { sync_ = sync; }
    double sync() const { return sync_; }
    QString concatXML() const { return concatXml_; }
    QString sequenceXML() const { return sequenceXml_; }

    // The document as the fields stand.
    PostDocument document() const;
    QString GetPostXML() const { return document().write(); }

    // ---- Handlers (public so that tests can drive them as the user would)
    void OKButton_Click();
    void CancelButton_Click();
    void TabStrip1_Click(int tabIndex);
    void Preview_Click();
    void TestIntro_Click();
    void TestOutro_Click();
    void TestTitles_Click();
    void TestCredits_Click();
    void AddCredit_Click();
    void EditCredit_Click();
    void DeleteCredit_Click();
    void moveUpCredit_Click();
    void moveDownCredit_Click();
    void creditListView_ColumnClick(int column);

    MediaPlayer& player() { return *player_; }
    // The file the player was last given (a rendered preview or sample).
    QString playedFile() const { return playedFile_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    struct ClipPage;
    void buildPreviewBlock(QWidget* parent);
    QWidget* buildClipPage(ClipPage& page, bool outro);
    QWidget* buildTitlesPage();
    QWidget* buildCreditsPage();
    void Form_Load();

    // Enabling rules.
    void showClip_Click(ClipPage& page);
    void clipType_Click(ClipPage& page);
    void showTitles_Click();
    void titleType_Click();
    void titleTextCentered_Click();
    void showCredits_Click();

    void load(const PostDocument& doc);
    void loadClip(ClipPage& page, const PostDocument::Clip& clip);
    PostDocument::Clip clipOf(const ClipPage& page) const;

    void check(QLineEdit* field, PostFieldCheck::Rule rule, const QString& resetValue);
    // The check of the field that has the focus, which a button press would have run.
    void commitFocusedField();
    void chooseColour(QLineEdit* box);
    void chooseFile(QLineEdit* box, const QString& title, const QString& extension, const QString& filter);
    void appendCredit(const QString& title, const QString& name);
    void swapCredits(int from, int to);

    // Renders a script into a preview file and plays it; false after telling why not.
    bool play(const QString& script, const QString& what);
    void writeAndPlaySample(const char* section, const QString& text);
    void testClip(const ClipPage& page, bool outro);
    void mediaTimer_Timer();
    void mediaSlider_Scroll(int value);
    void setPlayerControlsEnabled(bool enabled);

    PostHost& host_;
    std::unique_ptr<MediaPlayer> player_;
    ColourChooser chooseColour_;
    QString concatXml_, sequenceXml_;
    double sync_ = 0;
    QString playedFile_;
    // True when a stored document could not be read: OK asks before replacing it.
    bool unreadStoredText_ = false;

    // Preview block.
    QVideoWidget* MediaPlayer1 = nullptr;
    QSlider* mediaSlider = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QTimer* mediaTimer = nullptr;
    QLabel* previewStatus = nullptr;
    QPushButton* PreviewButton = nullptr;

    QTabBar* TabStrip1 = nullptr;
    std::array<QFrame*, 4> Frames {};

    struct ClipPage {
        QCheckBox* show = nullptr;
        QLineEdit* startTime = nullptr;
        QLineEdit* endTime = nullptr;
        QRadioButton* typeVideo = nullptr;
        QRadioButton* typeImage = nullptr;
        QRadioButton* typeImageAudio = nullptr;
        QFrame* videoFrame = nullptr;
        QFrame* imageFrame = nullptr;
        QFrame* imageAudioFrame = nullptr;
        QLineEdit* videoName = nullptr;
        QLineEdit* imageOnlyName = nullptr;
        QLineEdit* imageWithAudioName = nullptr;
        QLineEdit* audioName = nullptr;
        QPushButton* test = nullptr;
        int frameIndex = 1;
    };
    ClipPage intro_, outro_;

    // Titles page.
    QCheckBox* showTitles = nullptr;
    QLineEdit* titleDuration = nullptr;
    QLineEdit* titleOffset = nullptr;
    QComboBox* titleBase = nullptr;
    QRadioButton* TitleTypeText = nullptr;
    QRadioButton* TitleTypeOverlay = nullptr;
    QFrame* TitleTextFrame = nullptr;
    QPlainTextEdit* titleTextText = nullptr;
    QLineEdit* titleTextSize = nullptr;
    QComboBox* titleTextFont = nullptr;
    QLineEdit* titleTextColor = nullptr;
    QLineEdit* titleTextHalo = nullptr;
    QLineEdit* titleTextOpacity = nullptr;
    QCheckBox* titleTextBold = nullptr;
    QCheckBox* titleTextItalic = nullptr;
    QCheckBox* titleTextUnderlined = nullptr;
    QCheckBox* titleTextCentered = nullptr;
    QLabel* titlesLeftLabel = nullptr;
    QLabel* titlesTopLabel = nullptr;
    QLineEdit* titleTextLeft = nullptr;
    QLineEdit* titleTextTop = nullptr;
    QFrame* TitleImageFrame = nullptr;
    QLineEdit* titleImageName = nullptr;
    QLineEdit* titleOverlayLeft = nullptr;
    QLineEdit* titleOverlayTop = nullptr;
    QLineEdit* titleOverlayTransColor = nullptr;
    QLineEdit* titleOverlayTolerence = nullptr;

    // Credits page.
    QCheckBox* showCredits = nullptr;
    QTreeWidget* creditListView = nullptr;
    QWidget* Frame2 = nullptr;
    QWidget* Frame3 = nullptr;
    QComboBox* creditFontCombo = nullptr;
    QLineEdit* creditSize = nullptr;
    QLineEdit* creditTextColor = nullptr;
    QLineEdit* creditHaloColor = nullptr;
    QComboBox* creditSpeed = nullptr;
    QLineEdit* creditSpacing = nullptr;
    QLineEdit* creditEdgeWidth = nullptr;
    QLineEdit* creditOffset = nullptr;
    Qt::SortOrder creditSortOrder_ = Qt::DescendingOrder;
};
