#pragma once

#include <QWidget>

class QGroupBox;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QSlider;

// The floating notes window: the current slide's notes in large type while recording,
// with its own font size and a Next button. It edits the same notes as the main window's
// notes box; the main window keeps the two in step.
class SpeakerNotesFrm : public QWidget {
    Q_OBJECT
public:
    // The window never shrinks below this (3900 by 3000 twips).
    static constexpr QSize MinimumSize {260, 200};

    explicit SpeakerNotesFrm(QWidget* parent = nullptr);

    QPlainTextEdit* SpeakerNotes() const { return notes_; }
    QSlider* FontSizeSlider() const { return slider_; }
    QPushButton* Next_Vid() const { return next_; }
    QPushButton* ExpandSpeakerNotes() const { return close_; }

signals:
    // The notes were edited in this window.
    void notesEdited(const QString& text);
    void nextClicked();

protected:
    // A focused button takes Return and Enter as it takes Space.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFontSize();

    QPlainTextEdit* notes_;
    QSlider* slider_;
    QPushButton* next_;
    QPushButton* close_;
};
