#include "PPT.h"

#include "SlideImporter.h"
#include "SlideShow.h"

#include "MediaProbe.h"
#include "PartialFile.h"
#include "Prompter.h"
#include "StorageCall.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

office::PictureFormat formatOf(const QString& ext)
{
    if (ext.compare(QLatin1String(".gif"), Qt::CaseInsensitive) == 0)
        return office::PictureFormat::Gif;
    if (ext.compare(QLatin1String(".png"), Qt::CaseInsensitive) == 0)
        return office::PictureFormat::Png;
    return office::PictureFormat::Jpeg;
}

// Moves the pictures made in `from` into `to`, replacing pictures of the same names, each
// first given `ext` for its extension when one is given. Made by a call of its own: the media
// folder may be a share that stopped answering.
bool movePictures(const QString& from, const QString& to, QString* error, const QString& ext = {})
{
    const std::optional<QString> failure = storage::ask<QString>([from, to, ext]() -> QString {
        if (!QDir().mkpath(to))
            return QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(to));
        for (const QFileInfo& picture : QDir(from).entryInfoList(QDir::Files)) {
            const QString name = ext.isEmpty() ? picture.fileName() : picture.completeBaseName() + ext;
            const QString target = QDir(to).absoluteFilePath(name);
            if (QFileInfo::exists(target) && !QFile::remove(target))
                return QStringLiteral("The picture %1 cannot be replaced.").arg(QDir::toNativeSeparators(target));
            if (!QFile::rename(picture.absoluteFilePath(), target))
                return QStringLiteral("The picture %1 cannot be written.").arg(QDir::toNativeSeparators(target));
        }
        return {};
    });
    *error = failure ? *failure
                     : QStringLiteral("The pictures cannot be put into %1: %2")
                           .arg(QDir::toNativeSeparators(to), avs::MediaProbe::stalledReason());
    return error->isEmpty();
}

// The folder at `path`, made with those above it: "" once there, else the message that says why not.
QString madeFolder(const QString& path)
{
    const QString why = storage::makeFolder(path);
    return why.isEmpty() ? QString()
                         : QStringLiteral("The folder %1 cannot be created: %2.").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

PPT::PPT(SlideImporter& importer, office::RunLimits limits)
    : importer_(importer)
    , limits_(std::move(limits))
{
}

QString PPT::StripTrailingBackslash(const QString& path)
{
    if (path.endsWith(QLatin1Char('\\')) || (path.endsWith(QLatin1Char('/')) && path.size() > 1))
        return path.chopped(1);
    return path;
}

QString PPT::replaceSpecialChars(const QString& astring)
{
    QString out;
    out.reserve(astring.size());
    for (const QChar c : astring) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x0B) || c == QChar(0x0C)) {
            if (!out.endsWith(QLatin1Char(' ')))
                out += QLatin1Char(' ');
        } else if (c != QChar(0)) {
            out += c;
        }
    }
    return out;
}

bool PPT::Import(const QString& fileName, const QString& exportpath, const QString& ext, int w, int H,
                 SlideShow& m_slideShow, bool overWriteExisting, QWidget* owner, QString* error)
{
    error->clear();
    const QString base = StripTrailingBackslash(exportpath.trimmed());
    const QString relativeFolder = QStringLiteral("%1_%2").arg(w).arg(H);
    const QString pictureFolder = base + QLatin1Char('/') + relativeFolder;
    *error = madeFolder(base);
    if (!error->isEmpty())
        return false;
    const WorkFolder staging(base, relativeFolder + QStringLiteral("-import"));
    if (!staging.isValid()) {
        *error = QStringLiteral("No folder for the new pictures could be made in %1: %2")
                     .arg(QDir::toNativeSeparators(base), staging.errorString());
        return false;
    }

    const office::DeckExport deck = importer_.exportDeck(fileName, staging.path(), w, H, formatOf(ext), limits_, base);
    if (!deck.ok()) {
        *error = deck.errorText;
        return false;
    }
    if (deck.slides.empty()) {
        *error = QStringLiteral("The deck %1 has no slides.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    if (deck.slides.size() > SlideShow::MaxSlides) {
        *error = QStringLiteral("The deck has %1 slides; a project holds at most %2.")
                     .arg(deck.slides.size())
                     .arg(SlideShow::MaxSlides);
        return false;
    }
    const short deckCount = short(deck.slides.size());
    slideCount_ = deckCount;

    if (overWriteExisting && m_slideShow.GetSize() > deckCount) {
        // (A deck without slides never gets here: it is refused above, with its name.)
        const QString question = QStringLiteral("The number of slides being imported is less than the existing "
                                                "number of slides. Recorded content may be lost. Do you wish to "
                                                "continue?");
        const QMessageBox::StandardButton answer = Prompter::instance().message(owner, question,
            {}, QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question);
        if (answer != QMessageBox::Yes)
            return false;
    }
    if (!movePictures(staging.path(), pictureFolder, error))
        return false;

    if (overWriteExisting)
        m_slideShow.SetSize(deckCount);
    for (int n = 1; n <= deckCount; ++n) {
        const office::SlideText& slide = deck.slides.at(n - 1);
        const QString label = slide.title.isEmpty() ? QStringLiteral("Slide %1").arg(n) : replaceSpecialChars(slide.title);
        const QString text = replaceSpecialChars(slide.text);
        const QString notes = replaceSpecialChars(slide.notes);
        const QString file = relativeFolder + QStringLiteral("/Slide") + QString::number(n) + ext;
        if (overWriteExisting)
            m_slideShow.SetSlide(n, file, true, label, text, notes);
        else
            m_slideShow.AddSlide(file, true, label, text, notes, 0, 0, QString(), false, 0, 0, 0);
    }
    return true;
}

QString PPT::ExportToPath(const QString& fileName, QString& exportpath, QString& ext, int w, int H, QString* error)
{
    error->clear();
    const QString base = StripTrailingBackslash(exportpath.trimmed());
    exportpath = base + QStringLiteral("/%1_%2").arg(w).arg(H);
    *error = madeFolder(exportpath);
    if (!error->isEmpty())
        return {};
    const QString lower = ext.toLower();
    ext = (lower == QLatin1String(".gif") ? lower : QStringLiteral(".jpg")).toUpper();
    const office::PictureFormat format = formatOf(ext);

    const WorkFolder staging(exportpath, QStringLiteral("export"));
    const WorkFolder thumbnailStaging(exportpath, QStringLiteral("thumbnail"));
    if (!staging.isValid() || !thumbnailStaging.isValid()) {
        *error = QStringLiteral("No working folder could be made in %1.").arg(QDir::toNativeSeparators(exportpath));
        return {};
    }
    const office::DeckExport deck = importer_.exportDeck(fileName, staging.path(), w, H, format, limits_, base);
    if (!deck.ok()) {
        *error = deck.errorText;
        return {};
    }
    slideCount_ = short(std::min<qsizetype>(deck.slides.size(), SlideShow::MaxSlides));
    const office::DeckExport thumbnail = importer_.exportDeck(fileName, thumbnailStaging.path(), 120, 90, format, limits_, base);
    if (!thumbnail.ok()) {
        *error = thumbnail.errorText;
        return {};
    }
    // The pictures carry the extension as it was handed back to the caller.
    const QString made = office::extensionOf(format);
    if (!movePictures(staging.path(), exportpath, error, ext))
        return {};
    const QString thumbnailFile = exportpath + QStringLiteral("/thumbnail") + ext;
    const QString why = storage::rename(thumbnailStaging.path() + QStringLiteral("/Slide1") + made, thumbnailFile);
    if (!why.isEmpty()) {
        *error = QStringLiteral("The thumbnail %1 cannot be written: %2.").arg(QDir::toNativeSeparators(thumbnailFile), why);
        return {};
    }
    return exportpath;
}
