#pragma once

// A keyed list of pictures for a list view (ProgID "ZelvoWebControls.WebImageList"):
// pictures downloaded from addresses, loaded from files or copied from picture
// labels, each kept at ImageWidth x ImageHeight pixels in the inner image list.
// A key without a picture of its own resolves to the "broken" picture, which is
// always entry 1 after Clear.
//
// A download that fails, times out or does not decode counts as complete and
// leaves its key on the broken picture. Clear abandons the downloads still
// running: a cleared list hears nothing more of them.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class PictureDownload;
struct PictureRead;

// The inner image list: entries numbered from 1 in the order they were added,
// each key held once.
class WebImageListImages : public QObject {
    Q_OBJECT
public:
    explicit WebImageListImages(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE int Count() const { return static_cast<int>(entries_.size()); }
    // 0 when the key is not in the list.
    Q_INVOKABLE int indexOf(const QString& key) const;
    QPixmap picture(int index) const;
    QString key(int index) const;
    QSize imageSize() const { return size_; }

    void clear(const QSize& size);
    // Adds the picture fitted to the list's size; false when the key is taken.
    bool add(const QString& key, const QPixmap& picture);
    // A picture as the list keeps it: shrunk to fit `size` where it is larger
    // (keeping its proportions), centred on a transparent ground.
    static QPixmap fitted(const QPixmap& picture, const QSize& size);

private:
    struct Entry {
        QString key;
        QPixmap picture;
    };
    QList<Entry> entries_;
    QSize size_;
};

class WebImageList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int ImageHeight READ ImageHeight WRITE setImageHeight)
    Q_PROPERTY(int ImageWidth READ ImageWidth WRITE setImageWidth)
    Q_PROPERTY(QPixmap BrokenIcon READ BrokenIcon WRITE setBrokenIcon)
    Q_PROPERTY(QObject* WebImageList READ images)

public:
    explicit WebImageList(QWidget* parent = nullptr);
    ~WebImageList() override;

    // Starts downloading the picture at `picture_url` for `key`; nothing for an
    // empty address. A download that cannot start is reported in a box.
    Q_INVOKABLE void Add(const QString& key, const QString& picture_url);
    // Loads a picture file for `key`; throws automation::Error when it cannot.
    Q_INVOKABLE void AddLocal(const QString& key, const QString& picture_path);
    // Copies the picture of a picture label (a QLabel showing a pixmap).
    Q_INVOKABLE void AddIcon(const QString& key, QObject* pict);
    // The 1-based entry of the key's picture, or of the broken picture.
    Q_INVOKABLE int getIndex(const QString& key) const;
    // Whether every download started since the last Clear has ended.
    Q_INVOKABLE bool IsComplete() const { return completions_ == requests_; }
    Q_INVOKABLE void Clear();

    WebImageListImages* images() const { return images_; }

    int ImageHeight() const { return imageHeight_; }
    void setImageHeight(int value) { imageHeight_ = value; }
    int ImageWidth() const { return imageWidth_; }
    // Only while the host reads its saved properties (ReadProperties); at run
    // time it raises error 382.
    void setImageWidth(int value);
    QPixmap BrokenIcon() const { return broken_; }
    void setBrokenIcon(const QPixmap& picture) { broken_ = picture; }

    // The saved properties "ImageHeight", "ImageWidth" and "BrokenIcon" (a
    // missing one takes its default: 90, 120, no picture).
    Q_INVOKABLE void ReadProperties(const QVariantMap& bag);
    Q_INVOKABLE QVariantMap WriteProperties() const;

    // How long one download may take before it counts as failed (0: no limit).
    void setDownloadTimeout(int milliseconds);
    int running() const;

signals:
    // The download for `key` has ended (successfully or not): getIndex(key) now
    // gives its picture or the broken one.
    void pictureCompleted(const QString& key);
    // Every started download has ended.
    void downloadsComplete();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reset();
    void completed(const PictureRead& read);

    static QPixmap builtInBrokenPicture();

    WebImageListImages* images_;
    PictureDownload* download_;
    int imageHeight_ = 90;
    int imageWidth_ = 120;
    QPixmap broken_;
    int requests_ = 0;
    int completions_ = 0;
    bool readingProperties_ = false;
};
