#pragma once

#include <QDialog>

// "Server Maintenance": tells the user that the hosting service is being
// upgraded. One picture carrying the texts, and OK.
class ServerDownDlg : public QDialog {
    Q_OBJECT
public:
    explicit ServerDownDlg(QWidget* parent = nullptr);

    static constexpr int kPictureWidth = 392;
    static constexpr int kPictureHeight = 255;
    static const QStringList& texts();
};
