#pragma once

// A picture read from a URL (ProgID "ZelvoWebControls.WebImage"), stretched
// over the control or shrunk to fit with its aspect ratio kept and centred.
// Setting ImageURL starts the read and returns at once; the picture appears
// when it has arrived. Only the picture of the latest ImageURL is shown: a read
// that ends after a newer one was started is dropped. A picture that cannot be
// read leaves the control empty and is reported in the program's log, not in a
// message box.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class PictureDownload;
struct PictureRead;
class QLabel;

class WebImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(short BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(bool MaintainAspectRatio READ MaintainAspectRatio WRITE setMaintainAspectRatio)
    Q_PROPERTY(QString ImageURL READ ImageURL WRITE setImageURL)
public:
    explicit WebImage(QWidget* parent = nullptr);
    ~WebImage() override;

    // The inner element that shows the picture.
    Q_INVOKABLE QObject* getImage() const;

    QColor BackColor() const;
    void setBackColor(const QColor& colour);
    short BorderStyle() const { return borderStyle_; }
    // 0 none or 1 fixed single; other values are ignored.
    void setBorderStyle(short style);
    bool MaintainAspectRatio() const { return maintainAspectRatio_; }
    void setMaintainAspectRatio(bool keep);
    QString ImageURL() const { return imageUrl_; }
    void setImageURL(const QString& url);

    // Whether a persisted property was changed since the host last saved.
    bool propertiesChanged() const { return changed_; }
    void setPropertiesChanged(bool changed) { changed_ = changed; }

    QLabel* image1() const { return image1_; }
    PictureDownload* downloader() const { return download_; }
    // The request whose picture the control waits for; "" when none.
    QString pendingRequest() const { return latestRequest_; }
    // Why the last picture asked for is not shown; "" when it is (or nothing
    // went wrong yet).
    QString lastError() const { return lastError_; }

signals:
    // A read for the current URL ended (shown or failed); for tests and hosts.
    void pictureFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onCompleted(const PictureRead& read);
    void logFailure(const QString& reason);
    void fit();

    QLabel* image1_;
    PictureDownload* download_;
    QImage picture_;
    QString imageUrl_;
    QString latestRequest_;
    QString lastError_;
    bool maintainAspectRatio_ = true;
    short borderStyle_ = 0;
    bool changed_ = false;
};
