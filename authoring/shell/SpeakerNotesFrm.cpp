#include "SpeakerNotesFrm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

SpeakerNotesFrm::SpeakerNotesFrm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SpeakerNotesFrm"));
    setWindowTitle(QStringLiteral("Speaker Notes"));
    setMinimumSize(MinimumSize);
    resize(420, 360);

    auto* layout = new QVBoxLayout(this);
    auto* frame3 = new QGroupBox(this);
    frame3->setObjectName(QStringLiteral("Frame3"));
    auto* frameLayout = new QVBoxLayout(frame3);
    notes_ = new QPlainTextEdit(frame3);
    notes_->setObjectName(QStringLiteral("SpeakerNotes"));
    frameLayout->addWidget(notes_, 1);
    layout->addWidget(frame3, 1);

    auto* frame1 = new QWidget(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* row = new QHBoxLayout(frame1);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Font size"), frame1));
    slider_ = new QSlider(Qt::Horizontal, frame1);
    slider_->setObjectName(QStringLiteral("FontSizeSlider"));
    slider_->setRange(8, 48);
    slider_->setValue(18);
    row->addWidget(slider_, 1);
    close_ = new QPushButton(QStringLiteral("Close"), frame1);
    close_->setObjectName(QStringLiteral("ExpandSpeakerNotes"));
    row->addWidget(close_);
    next_ = new QPushButton(QStringLiteral("Next"), frame1);
    next_->setObjectName(QStringLiteral("Next_Vid"));
    row->addWidget(next_);
    layout->addWidget(frame1);

    connect(slider_, &QSlider::valueChanged, this, &SpeakerNotesFrm::applyFontSize);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(next_, &QPushButton::clicked, this, &SpeakerNotesFrm::nextClicked);
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { emit notesEdited(notes_->toPlainText()); });
    applyFontSize();
}

void SpeakerNotesFrm::applyFontSize()
{
    QFont font = notes_->font();
    font.setPointSize(short(slider_->value()));
    notes_->setFont(font);
}

void SpeakerNotesFrm::keyPressEvent(QKeyEvent* event)
{
    // The notes box takes Return itself; a button leaves it to its window. Held down, the
    // key presses the button once, as Space does.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (!event->isAutoRepeat() && button->isEnabled())
            button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
