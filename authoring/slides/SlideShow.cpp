#include "SlideShow.h"

#include "SlideView.h"

#include "Automation.h"

#include <QImageReader>

SlideShow::SlideShow(QObject* parent)
    : QObject(parent)
    , slides_(1)
{
}

SlideShow::~SlideShow() = default;

void SlideShow::setView(SlideView* view)
{
    view_ = view;
}

void SlideShow::SetMediaPath(const QString& path)
{
    mediaPath_ = path;
}

short SlideShow::count() const
{
    return static_cast<short>(slides_.size() - 1);
}

short SlideShow::GetCurrentIndex() const
{
    return currentIndex_;
}

const HV_Slide* SlideShow::slide(short index) const
{
    if (index < 0 || index > count() || !slides_[index])
        return nullptr;
    return &*slides_[index];
}

HV_Slide& SlideShow::slideToChange(short index)
{
    if (index < 0 || index > count())
        throw automation::Error(QStringLiteral("Subscript out of range: there is no slide %1 of %2")
                                    .arg(index)
                                    .arg(count()));
    if (!slides_[index])
        throw automation::Error(QStringLiteral("Slide %1 does not exist").arg(index));
    return *slides_[index];
}

QString SlideShow::resolve(const QString& name, bool relative) const
{
    return relative ? mediaPath_ + QLatin1Char('/') + name : name;
}

void SlideShow::ClearSlideContent(short index)
{
    HV_Slide& s = slideToChange(index);
    s.startTime = 0;
    s.endTime = 0;
    s.startOffset = 0;
    s.endOffset = 0;
    s.video_filename.clear();
    s.IsVideoFileNameRelative = false;
}

void SlideShow::SetSpeakerNotes(short index, const QString& txt)
{
    slideToChange(index).SpeakerNotes = txt;
}

void SlideShow::SetVideoFilename(
    short index, const QString& fileName, bool videoFileNameRelative, short videoType)
{
    HV_Slide& s = slideToChange(index);
    s.video_filename = fileName;
    s.IsVideoFileNameRelative = videoFileNameRelative;
    s.video_type = videoType;
}

void SlideShow::SetStartTime(short index, double time)
{
    slideToChange(index).startTime = time;
}

void SlideShow::SetEndTime(short index, double time)
{
    slideToChange(index).endTime = time;
}

void SlideShow::SetStartOffset(short index, double time)
{
    slideToChange(index).startOffset = time;
}

void SlideShow::SetEndOffset(short index, double time)
{
    slideToChange(index).endOffset = time;
}

void SlideShow::SetLabel(short index, const QString& lbl)
{
    slideToChange(index).slideLabel = lbl;
}

bool SlideShow::HasBreak_Out(short index) const
{
    if (index >= count())
        return true;
    if (GetVideoFilename(index) != GetVideoFilename(index + 1))
        return true;
    // Exact comparison: only a slide that starts precisely where the previous
    // one stops continues the clip.
    return GetAdjustedStartTime(index + 1) != GetAdjustedEndTime(index);
}

QString SlideShow::GetSpeakerNotes(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->SpeakerNotes : QString();
}

QString SlideShow::GetVideoFilename(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? resolve(s->video_filename, s->IsVideoFileNameRelative) : QString();
}

QString SlideShow::GetRawVideoFilename(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->video_filename : QString();
}

short SlideShow::GetVideoType(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->video_type : short(0);
}

double SlideShow::GetStartTime(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->startTime : 0;
}

double SlideShow::GetEndTime(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->endTime : 0;
}

double SlideShow::GetDuration(short index) const
{
    return GetAdjustedEndTime(index) - GetAdjustedStartTime(index);
}

bool SlideShow::IsTrimmed(short index) const
{
    const HV_Slide* s = slide(index);
    return s && (s->startOffset > 0 || s->endOffset > 0);
}

double SlideShow::GetAdjustedStartTime(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->startTime + s->startOffset : 0;
}

double SlideShow::GetAdjustedEndTime(short index) const
{
    const HV_Slide* s = slide(index);
    if (!s)
        return 0;
    return s->endOffset > 0 ? s->startTime + s->endOffset : s->endTime;
}

double SlideShow::GetStartOffset(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->startOffset : 0;
}

double SlideShow::GetEndOffset(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->endOffset : 0;
}

QString SlideShow::GetLabel(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->slideLabel : QString();
}

QString SlideShow::GetText(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->slideText : QString();
}

QString SlideShow::GetFilename(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? resolve(s->fileName, s->IsFileNameRelative) : QString();
}

QString SlideShow::GetRawFilename(short index) const
{
    const HV_Slide* s = slide(index);
    return s ? s->fileName : QString();
}

bool SlideShow::IsFileNameRelative(short index) const
{
    const HV_Slide* s = slide(index);
    return s && s->IsFileNameRelative;
}

bool SlideShow::IsVideoFileNameRelative(short index) const
{
    const HV_Slide* s = slide(index);
    return s && s->IsVideoFileNameRelative;
}

void SlideShow::AddSlide(const QString& fileName, bool fileNameRelative, const QString& slideLabel_,
    const QString& slideText_, const QString& speakerNotes_, double startTime_, double endTime_,
    const QString& videoFileName, bool videoFileNameRelative, short videoType, double startOffset_,
    double endOffset_)
{
    if (count() >= MaxSlides)
        throw automation::Error(
            QStringLiteral("Overflow: a slide show holds at most %1 slides").arg(MaxSlides));
    HV_Slide s;
    s.fileName = fileName;
    s.IsFileNameRelative = fileNameRelative;
    s.slideLabel = slideLabel_;
    s.slideText = slideText_;
    s.SpeakerNotes = speakerNotes_;
    s.startTime = startTime_;
    s.endTime = endTime_;
    s.video_filename = videoFileName;
    s.IsVideoFileNameRelative = videoFileNameRelative;
    s.video_type = videoType;
    s.startOffset = startOffset_;
    s.endOffset = endOffset_;
    slides_.push_back(std::move(s));
}

void SlideShow::SetSize(int newCount)
{
    if (newCount < 0 || newCount > MaxSlides)
        throw automation::Error(QStringLiteral("Overflow: %1 is not a slide count from 0 to %2")
                                    .arg(newCount)
                                    .arg(MaxSlides));
    slides_.resize(static_cast<size_t>(newCount) + 1);
}

short SlideShow::GetSize() const
{
    return count();
}

void SlideShow::growTo(short index)
{
    // Slot 0 never holds a slide, so a record cannot be put there either.
    if (index < 1)
        throw automation::Error(
            QStringLiteral("Subscript out of range: %1 is not a slide number").arg(index));
    if (index > count())
        slides_.resize(static_cast<size_t>(index) + 1);
}

void SlideShow::SetSlide(short index, const QString& fileName, bool fileNameRelative,
    const QString& slideLabel_, const QString& slideText_, const QString& speakerNotes_)
{
    growTo(index);
    HV_Slide s;
    if (slides_[index])
        s = *slides_[index]; // keeps the recording; the rest is replaced below
    s.fileName = fileName;
    s.IsFileNameRelative = fileNameRelative;
    s.slideLabel = slideLabel_;
    s.slideText = slideText_;
    s.SpeakerNotes = speakerNotes_;
    slides_[index] = std::move(s);
}

void SlideShow::NewSlide(short index, const QString& fileName, bool relativePath,
    const QString& slideLabel_, const QString& slideText_, const QString& speakerNotes_)
{
    growTo(index);
    HV_Slide s;
    s.fileName = fileName;
    s.IsFileNameRelative = relativePath;
    s.slideLabel = slideLabel_;
    s.slideText = slideText_;
    s.SpeakerNotes = speakerNotes_;
    slides_[index] = std::move(s);
}

void SlideShow::ShowSlide(short index)
{
    currentIndex_ = index;
    if (currentIndex_ > count())
        currentIndex_ = count();
    if (currentIndex_ < 1)
        currentIndex_ = 1;
    if (!view_)
        return;

    const QString picture = GetFilename(currentIndex_);
    if (picture.isEmpty()) {
        view_->clearPicture();
    } else {
        // A picture that cannot be read empties the box: the previous slide's
        // picture must not stand for this one. The texts are shown all the same.
        const QImage image = QImageReader(picture).read();
        if (image.isNull()) {
            view_->clearPicture();
        } else {
            const QSize frame = view_->pictureFrameSize();
            const int left
                = image.width() <= frame.width() ? (frame.width() - image.width()) / 2 : 0;
            const int top
                = image.height() <= frame.height() ? (frame.height() - image.height()) / 2 : 0;
            view_->setPicture(image, QPoint(left, top));
        }
    }
    view_->ShowSlideInfo(currentIndex_, GetLabel(currentIndex_), GetText(currentIndex_),
        GetSpeakerNotes(currentIndex_), false);
}

void SlideShow::NextSlide()
{
    if (currentIndex_ >= MaxSlides)
        throw automation::Error(
            QStringLiteral("Overflow: there is no slide after %1").arg(MaxSlides));
    ShowSlide(static_cast<short>(currentIndex_ + 1));
}

void SlideShow::PrevSlide()
{
    ShowSlide(static_cast<short>(currentIndex_ - 1));
}
