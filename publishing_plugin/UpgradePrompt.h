#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class TriStateButton;

// The prompt that leads a user whose quotas are exhausted, or nearly so, to a
// bigger hosting package: a heading and a message over one of two pictures
// (1 the upgrade suggestion, 2 the limits-exceeded notice) with up to three
// picture buttons (No, OK, Upgrade). The caller reads `choice` after the
// modal showing.
class UpgradePrompt : public QDialog {
    Q_OBJECT
public:
    enum Choice : short { No = 0, OK = 1, Upgrade = 2 };

    explicit UpgradePrompt(QWidget* parent = nullptr);

    void Init(short pictureIndex, const QString& caption, const QString& message, bool showNo,
              bool showUpgrade, bool showOK);

    short choice = No;

    QLabel* mainCaption = nullptr;
    QLabel* upgradeMsg = nullptr;
    QLabel* bgImage = nullptr;
    TriStateButton* noButton = nullptr;
    TriStateButton* OKButton = nullptr;
    TriStateButton* upgradeButton = nullptr;

    short pictureIndex() const { return pictureIndex_; }

private:
    void choose(short value);

    short pictureIndex_ = 1;
};
