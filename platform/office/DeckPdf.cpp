/*
 * Gives the PDF of a deck and runs a conversion only when none is kept for the deck's present
 * bytes. deckPdf hashes the deck, looks in the folder for a file named after that hash, and on a
 * miss converts, hashes again and renames the result into place. The file name alone ties a PDF to
 * its version, so no state is held between calls. keepPdf reaches the same end by copying a PDF
 * the caller already has. Both remove the PDFs of other versions last, once the new one is in
 * place.
 */
#include "DeckPdf.h"

#include "PartialFile.h"
#include "ReadableFile.h"
#include "SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace office {

namespace {

const QLatin1String kPrefix(".deck-");
const QLatin1String kSuffix(".pdf");

void removeOtherVersions(const QString& folder, const QString& version)
{
    const QDir dir(folder);
    // The leading dot makes these files hidden on Unix, so without QDir::Hidden the listing would
    // miss them.
    for (const QString& name : dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files | QDir::Hidden))
        if (name != keptPdfName(version))
            QFile::remove(dir.absoluteFilePath(name));
}

} // namespace

QString deckVersion(const QString& deck)
{
    QFile file;
    if (!openReadable(file, deck).isEmpty())
        return {};
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Hashes the file as a stream, so a large deck is not loaded whole; a read that fails gives no
    // version rather than the hash of a part.
    if (!digest.addData(&file))
        return {};
    return QString::fromLatin1(digest.result().toHex());
}

QString whyNoDeck(const QString& deck)
{
    const QString why = whyUnreadable(deck);
    // The reason is put after "The deck " except for an empty path, where it is returned as it is.
    return why.isEmpty() || deck.isEmpty() ? why : QStringLiteral("The deck ") + why;
}

QString keptPdfName(const QString& version)
{
    return kPrefix + version + kSuffix;
}

QString findKeptPdf(const QString& folder, const QString& version)
{
    if (version.isEmpty() || folder.isEmpty())
        return {};
    const QFileInfo kept(QDir(folder).absoluteFilePath(keptPdfName(version)));
    // An empty file counts as no PDF, so deckPdf converts again instead of handing it out.
    return kept.isFile() && kept.size() > 0 ? kept.absoluteFilePath() : QString();
}

bool keepPdf(const QString& pdf, const QString& folder, const QString& version, QString* error)
{
    if (version.isEmpty()) {
        *error = QStringLiteral("The deck's version is not known.");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString target = QDir(folder).absoluteFilePath(keptPdfName(version));
    QFile source(pdf);
    SafeFile copy(target);
    if (!source.open(QIODevice::ReadOnly) || !copy.open()) {
        *error = QStringLiteral("The PDF of the deck cannot be kept in %1.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QByteArray chunk;
    // Copies in pieces of 1 MiB (1 << 20 bytes). read() returns nothing both at the end and on an
    // error, so source.error() is asked afterwards, before the commit.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (!copy.write(chunk))
            break;
    }
    if (source.error() != QFileDevice::NoError || !copy.commit()) {
        *error = QStringLiteral("The PDF of the deck cannot be kept as %1: %2")
                     .arg(QDir::toNativeSeparators(target), copy.errorString());
        return false;
    }
    removeOtherVersions(folder, version);
    return true;
}

DeckPdf deckPdf(const QString& deck, const QString& folder, const RunLimits& limits)
{
    DeckPdf result;
    result.errorText = whyNoDeck(deck);
    if (!result.errorText.isEmpty())
        return result;
    const QString version = deckVersion(deck);
    if (version.isEmpty()) {
        result.errorText = QStringLiteral("The deck %1 cannot be read.").arg(QDir::toNativeSeparators(deck));
        return result;
    }
    result.path = findKeptPdf(folder, version);
    if (!result.path.isEmpty()) {
        result.reused = true;
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.errorText = QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    // Converted beside its final place, so that keeping it is a rename on the same disk.
    const WorkFolder work(folder, QStringLiteral("deck-pdf"));
    if (!work.isValid()) {
        result.errorText = QStringLiteral("No working folder could be made in %1: %2")
                               .arg(QDir::toNativeSeparators(folder), work.errorString());
        return result;
    }
    const Conversion pdf = convertWithOffice(deck, QStringLiteral("pdf"), work.path(), limits);
    if (!pdf.ok()) {
        result.errorText = pdf.errorText;
        return result;
    }
    // A deck saved again while LibreOffice read it may be neither version: its pictures
    // would not be the deck's, and the PDF must not be kept under the version read before.
    const QString target = QDir(folder).absoluteFilePath(keptPdfName(version));
    // A second hash that cannot be made is empty, differs from the first and so ends here too.
    if (deckVersion(deck) != version) {
        result.errorText = QStringLiteral("The deck %1 changed while it was being converted.")
                               .arg(QDir::toNativeSeparators(deck));
        return result;
    }
    // QFile::rename does not overwrite, and an empty file that findKeptPdf passed over may still
    // hold this name.
    QFile::remove(target);
    if (!QFile::rename(pdf.outputPath, target)) {
        result.errorText = QStringLiteral("The PDF of the deck cannot be written as %1.").arg(QDir::toNativeSeparators(target));
        return result;
    }
    removeOtherVersions(folder, version);
    result.path = target;
    return result;
}

} // namespace office
