#pragma once

// What the slide tests of the main window share: a deck importer that draws its pictures
// instead of running LibreOffice, a capture control whose clock the test sets, media
// players that the test drives, and a window started with them.

#include "WaitUntil.h"
#include "ShellTestSupport.h"

#include "FakeMediaPlayer.h"
#include "FullDisk.h"
#include "MediaPlayer.h"
#include "SlideImporter.h"
#include "SlideShow.h"

#include "Process.h"
#include "ScopedAppDir.h"
#include "SharedMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace slidetest {

using namespace shelltest;

// The user's data folder on a disk of its own on which no note of a recording can be
// written, full or read-only, as the test's case says; the data folder while it lives.
class UnwritableDataHome {
public:
    struct Case {
        const char* name;
        bool readOnly; // else full, its recordings' folder made before it filled
        const char* error;
    };
    static constexpr Case kCases[] = {
        {"a full disk", false, "No space left on device"},
        {"a read-only disk", true, "Read-only file system"},
    };

    explicit UnwritableDataHome(const Case& c)
    {
        if (!disk_.isValid()) {
            error_ = disk_.error();
            return;
        }
        notes_ = disk_.filePath(QStringLiteral("orbette/recordings"));
        if (c.readOnly ? !disk_.makeReadOnly() : !QDir().mkpath(notes_) || !disk_.fill()) {
            error_ = QStringLiteral("the disk could not be made full or read-only");
            return;
        }
        home_ = std::make_unique<ScopedDataHome>(disk_.path());
        told_ = QStringLiteral("If Orbette ends while it records, the recording cut short will not be found again: no "
                               "note of it can be kept in \"%1\" (%2). Recordings are made all the same.")
                    .arg(notes_, QLatin1String(c.error));
    }
    // Why it could not be had; empty once it is.
    QString error() const { return error_; }
    // What the window says of a recording about to start.
    QString told() const { return told_; }

private:
    FullDisk disk_;
    QString notes_, told_, error_;
    std::unique_ptr<ScopedDataHome> home_;
};

// Draws one picture a slide: slide n is filled with colours[n-1] (grey past the list).
class FakeSlideImporter : public SlideImporter {
public:
    QList<office::SlideText> slides;
    QList<QColor> colours;
    QString failure; // set: the export fails with this reason
    int calls = 0;
    std::function<void()> duringExport; // called while the window waits for the export

    office::DeckExport exportDeck(const QString& deck, const QString& folder, int width, int height,
        office::PictureFormat format, const office::RunLimits&, const QString&) override
    {
        ++calls;
        shelltest::logEvent(QStringLiteral("import ") + deck);
        if (duringExport)
            duringExport();
        office::DeckExport result;
        if (!failure.isEmpty()) {
            result.errorText = failure;
            return result;
        }
        QDir().mkpath(folder);
        for (int n = 1; n <= slides.size(); ++n) {
            QImage image(width, height, QImage::Format_RGB32);
            image.fill(n <= colours.size() ? colours.at(n - 1) : QColor(Qt::gray));
            const QString picture = folder + QStringLiteral("/Slide%1%2").arg(n).arg(office::extensionOf(format));
            if (format != office::PictureFormat::Gif) {
                image.save(picture, format == office::PictureFormat::Jpeg ? "JPG" : "PNG");
                continue;
            }
            // Qt writes no GIF: ffmpeg makes one of the picture, as the slide importer does.
            QTemporaryDir work;
            const QString png = work.filePath(QStringLiteral("slide.png"));
            image.save(png, "PNG");
            const process::RunResult made = process::runAndWait(QStringLiteral("ffmpeg"),
                {"-v", "error", "-nostdin", "-y", "-f", "image2", "-pattern_type", "none", "-i", png, "-frames:v", "1",
                    "-c:v", "gif", "-f", "gif", picture},
                60000);
            if (!made.succeeded()) {
                result.errorText = QStringLiteral("the GIF picture was not made: ") + made.errorText;
                return result;
            }
        }
        result.slides = slides;
        result.pictureCount = int(slides.size());
        return result;
    }
};

// A capture control with a clock the test sets.
class ClockCapture : public FakeCapture {
public:
    double elapsed = 0;
    QString fileName = QStringLiteral("7.avi");
    QString refusal; // set: StartCapture fails with it
    bool capturing = false;
    std::function<void(bool)> endHandler; // what the window is told when a capture ends by itself

    bool StartCapture(QString* error) override
    {
        logEvent(QStringLiteral("capture:start"));
        if (!refusal.isEmpty()) {
            *error = refusal;
            return false;
        }
        capturing = true;
        return true;
    }
    void StopCapture() override
    {
        logEvent(QStringLiteral("capture:stop"));
        capturing = false;
    }
    double ElapsedCaptureTime() const override { return elapsed; }
    QString GetCurrentCaptureFileName() const override { return fileName; }
    void setPreview(bool on) override { logEvent(QStringLiteral("capture:preview %1").arg(on)); }
    void setCaptureEndHandler(std::function<void(bool)> handler) override { endHandler = std::move(handler); }
};

// A capture control with a preview in the window, which makes way while the project plays,
// as the real one's does, and takes a share of the column it stands in with the slide list.
class PreviewCapture : public ClockCapture {
public:
    QPointer<QWidget> preview;

    QWidget* createPreview(QWidget* parent) override
    {
        preview = new Picture(parent);
        preview->setObjectName(QStringLiteral("capturePreview"));
        return preview;
    }
    void setVisible(bool visible) override
    {
        shown_ = visible;
        update();
    }
    void setPreview(bool on) override
    {
        ClockCapture::setPreview(on);
        suspended_ = !on;
        update();
    }

private:
    struct Picture : QWidget {
        using QWidget::QWidget;
        QSize sizeHint() const override { return {320, 240}; }
    };
    void update()
    {
        if (preview)
            preview->setVisible(shown_ && !suspended_);
    }
    bool shown_ = false;
    bool suspended_ = false;
};

// Where the preview and the slide list stand in the window, and how far the list is
// scrolled, once the layouts pending have been carried out: what stays as it is while the
// preview makes way.
struct ColumnPlaces {
    QRect preview;
    QRect list;
    int scrolled = 0;
    bool operator==(const ColumnPlaces&) const = default;
};

inline QRect laidOutIn(QWidget& window, const QWidget* part)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return QRect(part->mapTo(&window, QPoint(0, 0)), part->size());
}

inline ColumnPlaces columnPlaces(QWidget& window, const QWidget* preview, const QTreeWidget* list)
{
    return {laidOutIn(window, preview), laidOutIn(window, list), list->verticalScrollBar()->value()};
}

inline void PrintTo(const ColumnPlaces& places, std::ostream* out)
{
    *out << "preview " << testing::PrintToString(places.preview) << ", list " << testing::PrintToString(places.list)
         << " scrolled " << places.scrolled;
}

inline office::SlideText slideText(const QString& title, const QString& text = {}, const QString& notes = {})
{
    return {title, text, notes};
}

class SlidesTest : public ShellTest {
protected:
    std::shared_ptr<FakeSlideImporter> importer = std::make_shared<FakeSlideImporter>();
    std::shared_ptr<ClockCapture> capture = std::make_shared<ClockCapture>();
    // The players the window made, in order: the playback player first when it plays.
    QList<FakeMediaPlayer*> players;
    BuildRequests::ClipBuilderFactory builders;
    bool realPlayers = false;
    double playerDuration = 60; // seconds of every file the fake players open
    QString playerError; // the error of every file new fake players open; empty: they open
    bool playerLoadsAtOnce = true; // false: new fake players load only when the test says so

    // `local`: more of the settings' LOCAL element, such as "<TIPS>True</TIPS>".
    MainFrm& startSlides(const QString& local = {})
    {
        writeSettings(4, {}, local);
        MainFrmServices s = services();
        s.slideImporter = importer;
        s.capture = capture;
        if (builders)
            s.clipBuilders = builders;
        if (!realPlayers) {
            s.players = [this](QVideoWidget*) -> std::unique_ptr<MediaPlayer> {
                auto player = std::make_unique<FakeMediaPlayer>();
                player->durationOnOpen = playerDuration;
                player->errorOnOpen = playerError;
                player->loadsAtOnce = playerLoadsAtOnce;
                players.append(player.get());
                return player;
            };
        }
        window = std::make_unique<MainFrm>(s);
        if (!testsupport::waitUntil([this] { return window->startUpDone(); }, 60000))
            ADD_FAILURE() << "the main window did not finish starting";
        return *window;
    }

    // A new project of the given media type; with a deck when `deck` is set.
    bool newProject(MainFrm& w, const QString& name, const QString& deck = {}, short mediaType = 2)
    {
        ShellDialogs::NewProjectChoice choice = FakeDialogs::newProject(name, mediaType);
        if (!deck.isEmpty()) {
            choice.syncType = 1;
            choice.syncFile = deck;
        }
        dialogs->newProjectAnswers.push_back(choice);
        return w.NewProject();
    }

    SlideShow& slides(MainFrm& w) { return *static_cast<SlideShow*>(w.GetSlideShow()); }

    // A recording of 3 s with pictures and a tone, as the capture code leaves one: a copy of
    // the run's, made once for its test processes.
    static bool makeRecording(const QString& path, QString* error)
    {
        static const SharedMedia recording(QStringLiteral("orbette-playback-test-media-%1"),
                                           {{"take.avi", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-f",
                                                          "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                                                          "3", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}}});
        *error = recording.copy(QStringLiteral("take.avi"), path);
        return error->isEmpty();
    }

    // Slides 1 to `count` in place of the window's, each timed one second of the take "1.avi"
    // in turn, the first one shown.
    void timeSlidesOfOneTake(MainFrm& w, int count = 3)
    {
        SlideShow& s = slides(w);
        s.SetSize(0);
        for (int n = 0; n < count; ++n)
            s.AddSlide({}, false, QStringLiteral("S%1").arg(n + 1), {}, {}, n, n + 1, "1.avi", true, 0, 0, 0);
        w.slideIndexList()->clear();
        w.LoadSlideIndex(1);
    }

    // Opens a project "Empty" of the given synchronisation that holds no slides.
    bool openProjectWithoutSlides(MainFrm& w, short syncType)
    {
        Project empty;
        empty.projectName = "Empty";
        empty.mediaType = 2;
        empty.syncType = syncType;
        empty.mediaPath = mediaRoot + "/Empty";
        empty.slides = std::make_shared<SlideShow>();
        empty.projectFilePath = dir.filePath("empty.hvo");
        return QDir().mkpath(empty.mediaPath) && empty.WriteProjectFile().isEmpty()
            && w.OpenProject(empty.projectFilePath) && slides(w).count() == 0;
    }
};

} // namespace slidetest
