#pragma once

#include <QDialog>

class QLabel;

// "About Zelvo Orbette": the logo, the program's version and an OK button.
class AboutFrm : public QDialog {
    Q_OBJECT
public:
    explicit AboutFrm(QWidget* parent = nullptr);

    // The version shown after "Zelvo Orbette v"; the program's own version
    // (AppVersion) unless Init gives another.
    void Init(const QString& version);

    // The program's version as major.minor.revision, plain decimal numbers.
    static QString AppVersion();

private:
    QLabel* versionLabel_ = nullptr;
};
