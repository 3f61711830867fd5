/*
 * Keeps pictures under keys, fitted to one common size, and hands out entry numbers for them.
 * Downloads are counted when they start and again when they end, and the list is complete while
 * the two counts agree. Clearing ends the running downloads, zeroes the counts and refills the
 * list with the broken picture as its first entry, which is where lookups of unknown keys lead.
 * New sizes and a new broken picture reach the entries only at such a clearing.
 */
#include "WebImageList.h"

#include "PictureDownload.h"

#include "Automation.h"
#include "Prompter.h"

#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QUrl>

// ---- the inner image list ------------------------------------------------------------------

int WebImageListImages::indexOf(const QString& key) const
{
    // The position in the QList is raised by one, which leaves 0 free to mean that the key was not
    // found.
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_.at(i).key == key)
            return static_cast<int>(i + 1);
    return 0;
}

QPixmap WebImageListImages::picture(int index) const
{
    // Entry 0 is out of range too, so a failed indexOf() passed in here gives a null pixmap.
    if (index < 1 || index > entries_.size())
        return {};
    return entries_.at(index - 1).picture;
}

QString WebImageListImages::key(int index) const
{
    if (index < 1 || index > entries_.size())
        return {};
    return entries_.at(index - 1).key;
}

void WebImageListImages::clear(const QSize& size)
{
    entries_.clear();
    size_ = size;
}

bool WebImageListImages::add(const QString& key, const QPixmap& picture)
{
    // A size with a zero or negative side takes no entries at all. A key already present keeps its
    // first picture.
    if (indexOf(key) > 0 || size_.isEmpty())
        return false;
    entries_.append({key, fitted(picture, size_)});
    return true;
}

QPixmap WebImageListImages::fitted(const QPixmap& picture, const QSize& size)
{
    QPixmap canvas(size);
    canvas.fill(Qt::transparent);
    // A null picture yields an empty transparent canvas, so a missing broken picture still fills
    // its entry.
    if (!picture.isNull()) {
        // Pictures are shrunk but never enlarged. In 120 x 90, a 300 x 100 picture becomes 120 x
        // 40 and is drawn 25 pixels down, while a 40 x 30 one keeps its size and is drawn at (40,
        // 30).
        const QPixmap scaled =
            picture.width() <= size.width() && picture.height() <= size.height()
                ? picture
                : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawPixmap((size.width() - scaled.width()) / 2,
                           (size.height() - scaled.height()) / 2, scaled);
    }
    return canvas;
}

// ---- the control ----------------------------------------------------------------------------

namespace {

// Appended to the callers' keys before they are stored. A caller's "broken" becomes "brokenkey"
// and so cannot collide with the reserved entry.
const QString kKeySuffix = QStringLiteral("key");
const QString kBrokenKey = QStringLiteral("broken");
// The control's own size on a form: 510 twips.
constexpr int kControlSize = 34;

}  // namespace

WebImageList::WebImageList(QWidget* parent)
    : QWidget(parent), images_(new WebImageListImages(this)), download_(new PictureDownload(this)),
      broken_(builtInBrokenPicture())
{
    setFixedSize(kControlSize, kControlSize);
    download_->setTimeout(10000);
    connect(download_, &PictureDownload::completed, this, &WebImageList::completed);
    // Needs broken_ and the size members, which are set by now; it gives the list its first entry.
    reset();
}

WebImageList::~WebImageList()
{
    // The downloader is a child object and outlives this body, so its reads are ended while this
    // object is still whole.
    download_->abortAll();
}

QPixmap WebImageList::builtInBrokenPicture()
{
    // A torn page with a red cross, 14 by 16 pixels.
    QPixmap picture(14, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, 13, 15);
    painter.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2));
    painter.drawLine(3, 4, 10, 11);
    painter.drawLine(10, 4, 3, 11);
    return picture;
}

void WebImageList::reset()
{
    // Clearing comes first because it sets the size that add() fits to, and because the broken
    // picture has to become entry 1.
    images_->clear(QSize(imageWidth_, imageHeight_));
    images_->add(kBrokenKey, broken_);
}

void WebImageList::Clear()
{
    // Downloads of the list being cleared end here; none reaches the new list.
    download_->abortAll();
    // Both counts return to zero together, so IsComplete() holds at once.
    requests_ = 0;
    completions_ = 0;
    reset();
}

void WebImageList::Add(const QString& key, const QString& picture_url)
{
    if (picture_url.isEmpty())
        return;
    int errorNumber = 0;
    QString errorDescription;
    if (!download_->start(key, QUrl(picture_url), &errorNumber, &errorDescription)) {
        Prompter::instance().message(this, QStringLiteral("Error %1 starting download.\n%2")
                                               .arg(errorNumber)
                                               .arg(errorDescription));
        return;
    }
    // A refused read sends no completed(), so counting it would keep IsComplete() false until the
    // next Clear().
    ++requests_;
}

void WebImageList::completed(const PictureRead& read)
{
    ++completions_;
    // The result of add() is ignored: when two downloads share a key, the first to arrive stays
    // and the later one still counts as ended.
    if (read.ok)
        images_->add(read.requestName + kKeySuffix, QPixmap::fromImage(read.picture));
    emit pictureCompleted(read.requestName);
    // Tested after the signal above, so a handler that adds another download there postpones
    // downloadsComplete(). The signal can come more than once, when one group of downloads ends
    // before the next is added.
    if (IsComplete())
        emit downloadsComplete();
}

void WebImageList::AddLocal(const QString& key, const QString& picture_path)
{
    if (picture_path.isEmpty())
        return;
    QImageReader reader(picture_path);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw automation::Error(QStringLiteral("The picture %1 cannot be loaded: %2")
                                    .arg(picture_path, reader.errorString()));
    // A refused entry is an error for the caller here, whereas completed() and AddIcon() pass over
    // it in silence.
    if (!images_->add(key + kKeySuffix, QPixmap::fromImage(picture)))
        throw automation::Error(QStringLiteral("The key %1 is already in the list.").arg(key));
}

void WebImageList::AddIcon(const QString& key, QObject* pict)
{
    // A null pointer, an object that is no label and a label without a pixmap all end as a null
    // picture and get the same message.
    const auto* label = qobject_cast<QLabel*>(pict);
    const QPixmap picture = label ? label->pixmap() : QPixmap();
    if (picture.isNull()) {
        Prompter::instance().message(this, QStringLiteral("AddIcon expects a PictureBox object"));
        return;
    }
    images_->add(key + kKeySuffix, picture);
}

int WebImageList::getIndex(const QString& key) const
{
    const int index = images_->indexOf(key + kKeySuffix);
    return index > 0 ? index : images_->indexOf(kBrokenKey);
}

void WebImageList::setImageWidth(int value)
{
    if (!readingProperties_)
        throw automation::Error(
            QStringLiteral("Error 382: ImageWidth cannot be set at run time."));
    imageWidth_ = value;
}

void WebImageList::ReadProperties(const QVariantMap& bag)
{
    // Opens setImageWidth() for the length of this call. The inner list keeps its present size and
    // entries until the next Clear().
    readingProperties_ = true;
    setImageHeight(bag.value(QStringLiteral("ImageHeight"), 90).toInt());
    setImageWidth(bag.value(QStringLiteral("ImageWidth"), 120).toInt());
    setBrokenIcon(bag.value(QStringLiteral("BrokenIcon")).value<QPixmap>());
    readingProperties_ = false;
}

QVariantMap WebImageList::WriteProperties() const
{
    QVariantMap bag;
    bag.insert(QStringLiteral("ImageHeight"), imageHeight_);
    bag.insert(QStringLiteral("ImageWidth"), imageWidth_);
    // A null picture is left out, and ReadProperties() turns the missing value back into a null
    // picture.
    if (!broken_.isNull())
        bag.insert(QStringLiteral("BrokenIcon"), broken_);
    return bag;
}

void WebImageList::setDownloadTimeout(int milliseconds)
{
    download_->setTimeout(milliseconds);
}

int WebImageList::running() const
{
    return download_->running();
}

void WebImageList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The built-in picture of 14 x 16 lands at (10, 9) in the 34 x 34 control.
    painter.drawPixmap((width() - broken_.width()) / 2, (height() - broken_.height()) / 2, broken_);
}

ORBETTE_REGISTER_CLASS("ZelvoWebControls.WebImageList", WebImageList);
