#include "ScriptPreviewWindow.h"

#include "QtMediaPlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

ScriptPreviewWindow::ScriptPreviewWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(this);
    video_ = new QVideoWidget(this);
    video_->setObjectName(QStringLiteral("MediaPlayer1"));
    video_->setMinimumSize(320, 240);
    layout->addWidget(video_, 1);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    auto* play = new QPushButton(QStringLiteral("Play"), this);
    auto* pause = new QPushButton(QStringLiteral("Pause"), this);
    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {play, pause, stop})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);

    auto player = std::make_unique<QtMediaPlayer>();
    player->setVideoWidget(video_);
    player_ = std::move(player);
    connect(play, &QPushButton::clicked, player_.get(), &MediaPlayer::play);
    connect(pause, &QPushButton::clicked, player_.get(), &MediaPlayer::pause);
    connect(stop, &QPushButton::clicked, player_.get(), &MediaPlayer::stop);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(player_.get(), &MediaPlayer::errorOccurred, status_, &QLabel::setText);
    resize(360, 340);
}

ScriptPreviewWindow::~ScriptPreviewWindow() = default;

void ScriptPreviewWindow::open(const QString& file)
{
    status_->setText(file);
    player_->open(file);
    player_->play();
}
