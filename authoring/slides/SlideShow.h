#pragma once

#include "HV_Slide.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class SlideView;

// The project's slide list: slides numbered 1 to count, the slide on screen
// and the media folder that relative file names are resolved against.
//
// Plug-ins call these members by name, so names, argument order and results
// are a contract. Getters answer 0, false or "" for a number that names no
// slide; setters throw automation::Error for one.
class SlideShow : public QObject {
    Q_OBJECT
public:
    // The count is a 16-bit number in the contract.
    static constexpr int MaxSlides = 32767;

    explicit SlideShow(QObject* parent = nullptr);
    ~SlideShow() override;

    // Where ShowSlide draws; not owned. Without a view ShowSlide only moves
    // the current index.
    void setView(SlideView* view);

    Q_INVOKABLE void SetMediaPath(const QString& path);
    Q_INVOKABLE short count() const;
    Q_INVOKABLE void ClearSlideContent(short index);
    Q_INVOKABLE short GetCurrentIndex() const;
    Q_INVOKABLE void SetSpeakerNotes(short index, const QString& txt);
    Q_INVOKABLE void SetVideoFilename(
        short index, const QString& fileName, bool videoFileNameRelative, short videoType);
    Q_INVOKABLE void SetStartTime(short index, double time);
    Q_INVOKABLE void SetEndTime(short index, double time);
    Q_INVOKABLE void SetStartOffset(short index, double time);
    Q_INVOKABLE void SetEndOffset(short index, double time);
    Q_INVOKABLE void SetLabel(short index, const QString& lbl);
    // Whether the recording is interrupted between this slide and the next:
    // true for the last slide, and unless the next one continues the same
    // media file exactly where this one stops.
    Q_INVOKABLE bool HasBreak_Out(short index) const;
    Q_INVOKABLE QString GetSpeakerNotes(short index) const;
    Q_INVOKABLE QString GetVideoFilename(short index) const;
    Q_INVOKABLE QString GetRawVideoFilename(short index) const;
    Q_INVOKABLE short GetVideoType(short index) const;
    Q_INVOKABLE double GetStartTime(short index) const;
    Q_INVOKABLE double GetEndTime(short index) const;
    Q_INVOKABLE double GetDuration(short index) const;
    Q_INVOKABLE bool IsTrimmed(short index) const;
    Q_INVOKABLE double GetAdjustedStartTime(short index) const;
    Q_INVOKABLE double GetAdjustedEndTime(short index) const;
    Q_INVOKABLE double GetStartOffset(short index) const;
    Q_INVOKABLE double GetEndOffset(short index) const;
    Q_INVOKABLE QString GetLabel(short index) const;
    Q_INVOKABLE QString GetText(short index) const;
    Q_INVOKABLE QString GetFilename(short index) const;
    Q_INVOKABLE QString GetRawFilename(short index) const;
    Q_INVOKABLE bool IsFileNameRelative(short index) const;
    Q_INVOKABLE bool IsVideoFileNameRelative(short index) const;
    Q_INVOKABLE void AddSlide(const QString& fileName, bool fileNameRelative,
        const QString& slideLabel_, const QString& slideText_, const QString& speakerNotes_,
        double startTime_, double endTime_, const QString& videoFileName,
        bool videoFileNameRelative, short videoType, double startOffset_, double endOffset_);
    Q_INVOKABLE void SetSize(int newCount);
    Q_INVOKABLE short GetSize() const;
    // Replaces picture and texts, keeping the slide's recording.
    Q_INVOKABLE void SetSlide(short index, const QString& fileName, bool fileNameRelative,
        const QString& slideLabel_, const QString& slideText_, const QString& speakerNotes_);
    // Puts a fresh slide without recording into the slot.
    Q_INVOKABLE void NewSlide(short index, const QString& fileName, bool relativePath,
        const QString& slideLabel_, const QString& slideText_, const QString& speakerNotes_);
    Q_INVOKABLE void ShowSlide(short index);
    Q_INVOKABLE void NextSlide();
    Q_INVOKABLE void PrevSlide();

private:
    const HV_Slide* slide(short index) const;
    HV_Slide& slideToChange(short index);
    QString resolve(const QString& name, bool relative) const;
    void growTo(short index);

    // Slot n holds slide n; slot 0 stays empty.
    std::vector<std::optional<HV_Slide>> slides_;
    short currentIndex_ = 0;
    QString mediaPath_;
    SlideView* view_ = nullptr;
};
