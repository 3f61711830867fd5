#pragma once

#include "EncoderTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class PartialFile;

namespace avs {
struct MediaFacts;
class Script;
class SourceFiles;
}

namespace wmedia {
class Session;
}

// One encoding run over a list of tasks: every output, with pictures or sound only, comes
// from one ffmpeg run, so the source is decoded once whatever the number of bandwidths
// (when that run fails, the outputs with pictures and the sound-only ones are tried in
// runs of their own, so that one broken output does not take the others with it).
// Windows Media outputs ("wm" tasks) are encoded last, with the profile of their bandwidth
// from the application folder's profiles/, by one more ffmpeg run (when it fails, each by
// a session of its own, all at once). Outputs are written under temporary names and take
// their own names together when the run ends without an Abort, each that succeeded; an
// output that failed loses the file an earlier run left under its name. An aborted run
// changes no output: every file of an earlier run stays as it was, and nothing of this
// run is left. A caller that replaces a set of outputs only as a whole holds them instead
// (SetHoldOutputs): Encode then changes no file of an earlier run, and the caller gives the
// finished outputs their names (PlaceOutputs) once it has seen that all were made. A
// script (".avs") is rendered by the
// encoding ffmpeg itself, its filter graph feeding every output; any other input is read
// by ffmpeg as it is.
//
// Calling order: Init, optionally SetScreenCap and SetAutoHint, PrepareEncode, Encode.
// GetPercentComplete and Abort may be called while Encode runs (Encode keeps the
// caller's events running). Use a new Encoder for each run.
class Encoder : public QObject {
    Q_OBJECT

public:
    explicit Encoder(QObject* parent = nullptr);
    ~Encoder() override;

    // Stops the running ffmpeg, hinting or Windows Media sessions at once; the remaining
    // steps are skipped, every output of the run is marked failed and none replaces the
    // file of an earlier run. Stays in force for this object.
    Q_INVOKABLE void Abort();
    Q_INVOKABLE void SetScreenCap(short width, short height, short bandwidth, short videoBandwidth,
                                  short audioBandwidth);
    // appPath: the application folder (empty: this program's); ffmpeg is its apps/ffmpeg.
    // An empty debugLogPath writes no log.
    Q_INVOKABLE void Init(const QString& appPath, const QString& debugLogPath = QString());
    Q_INVOKABLE void SetAutoHint(bool val);
    // 1 to 100: output bytes against the expected size; 100 once Encode has finished.
    Q_INVOKABLE short GetPercentComplete();
    // Marker tracks for a finished output, from a marker file the caller wrote.
    // QuickTime: the track tool apps/ZelvoAddQTTrack adds an HREF track; raises an error
    // when the tool is missing or fails.
    Q_INVOKABLE void CreateQTHREFTrack(const QString& filename, const QString& markerFileName);
    // Windows Media: the markers of the marker script (see wmedia::MarkerScript) become the
    // file's markers. The file is replaced only by a complete marked copy. The first raises
    // an error when the file cannot be marked; the second returns false and logs why.
    Q_INVOKABLE void CreateWMHREFTrack(const QString& filename, const QString& markerFileName);
    Q_INVOKABLE bool CreateWMHREFTrack2(const QString& filename, const QString& markerFileName);
    // encTaskList: a list of EncoderTask objects (a QVariantList or QObjectList), or one
    // task. dur: the input's length in seconds, for the expected size. noDirectShowSource
    // is accepted for callers that pass it; inputs are never wrapped into a script.
    // Raises an error for an unusable script or task list, before any task is touched.
    Q_INVOKABLE void PrepareEncode(const QString& encFile, const QString& outName,
                                   const QVariant& encTaskList, double dur, bool overWriteExisting,
                                   bool noDirectShowSource = false);
    Q_INVOKABLE void Encode();
    // With `hold` set, Encode leaves the outputs it finished under their partial names
    // (writingPath) and no file of an earlier run is changed or removed, whichever output
    // failed; PlaceOutputs then gives them their names. Held outputs that are not placed
    // go when the Encoder is prepared again or destroyed. Set before Encode.
    void SetHoldOutputs(bool hold);
    // Gives each output that the last Encode holds its own name, replacing the file an
    // earlier run left there. False when one could not take its name (that task is marked
    // failed and the earlier file stays) or the run was aborted (nothing is placed).
    bool PlaceOutputs();
    // Hints the MP4 and QuickTime outputs that the last Encode produced.
    Q_INVOKABLE void DoHint();
    Q_INVOKABLE bool FileExists(const QString& filename);
    // Fills in a task's extension, preset bit rates and rates, frame rate and aspect.
    Q_INVOKABLE void ApplyTaskDefaults(EncoderTask* task);

    void PrepareEncode(const QString& encFile, const QString& outName, const QList<EncoderTask*>& tasks,
                       double dur, bool overWriteExisting);
    // The same for a media file that the caller has checked: `facts` were read while `opened`
    // kept the file as the reading opened it (avs::SourceFiles::Keeping). ffmpeg reads that
    // very file, as the kind it was read as, whatever its name leads to by now; the file is
    // not read again here.
    void PrepareEncode(const avs::MediaFacts& facts, std::shared_ptr<avs::SourceFiles> opened,
                       const QString& outName, const QList<EncoderTask*>& tasks, double dur, bool overWriteExisting);

    // The argument lists of the outputs with pictures and of the sound-only outputs, each
    // alone, as last prepared; Encode writes both with one command (encodeArguments) and
    // uses these only when that command fails. For a script, the command renders it
    // itself (or, when it cannot, reads it served on its standard input).
    QStringList videoArguments() const;
    QStringList audioArguments() const;
    QStringList encodeArguments() const;
    // The one command that writes the prepared Windows Media outputs.
    QStringList windowsMediaArguments() const;
    double expectedSize() const { return m_expectedSize; }
    // Where the prepared task's output is written until its encoding has succeeded
    // (a PartialFile beside it); empty when it is not to be written.
    QString writingPath(const EncoderTask* task) const;

private:
    // The outputs that carry pictures, or those that carry sound only.
    struct Run {
        QString name; // "video" or "audio", for messages
        bool audioOnly = false;
        QList<QPointer<EncoderTask>> tasks;
        QList<QStringList> outputs; // each task's output arguments
        bool empty() const { return tasks.isEmpty(); }
    };
    // One ffmpeg command writing the outputs of one or more runs.
    struct Command {
        QStringList arguments;
        bool served = false; // the script is served into it rather than rendered by it
        QString scriptError;  // why the script could not be rendered by the command itself
    };
    struct Outcome {
        bool ok = false;
        bool stopped = false; // timed out or aborted, rather than failed
        QString reason;
        // The run made no progress and the storage of its outputs does not answer: their
        // partial files are not waited for (they go once it answers).
        bool outputStalled = false;
    };

    struct WindowsMediaSession {
        QPointer<EncoderTask> task;
        std::unique_ptr<wmedia::Session> session;
    };

    void log(const QString& message);
    // Refuses a preparation while Encode runs or without an input; initialises the encoder.
    void startPreparing(const QString& encFile);
    // The runs and outputs of `tasks` over the input set up, whose length is inputSeconds.
    void prepareTasks(const QList<EncoderTask*>& tasks, const QString& outName, double inputSeconds, double dur,
                      bool overWriteExisting);
    void failTask(EncoderTask* task, const QString& reason);
    void prepareTask(EncoderTask* task, const QString& outName, double dur, bool overWriteExisting);
    // Claims the task's output name for this run and clears an old output (or marks the
    // task skipped when it is kept); false when the task failed.
    bool placeOutput(EncoderTask* task, const QString& namingError, bool overWriteExisting);
    void prepareWindowsMediaTask(EncoderTask* task, const QString& outName, double dur, bool overWriteExisting);
    QString setupWindowsMediaSession(wmedia::Session& session, EncoderTask* task);
    void runWindowsMediaSessions();
    void runSessionsApart();
    void finishOutput(EncoderTask* task, bool succeeded, const QString& reason);
    // Hints those of `outputs` that are MP4 or QuickTime, in the order of the tasks: where
    // they are written until the run ends (`whereWritten`), or under their own names.
    void hintOutputs(const QList<QPointer<EncoderTask>>& outputs, bool whereWritten);
    // At the end of Encode: the finished outputs take their names, unless the run was
    // aborted (then they go), and failed outputs lose the files of earlier runs; or, while
    // the outputs are held, the finished ones wait for PlaceOutputs.
    void placeFinishedOutputs();
    // Gives each of `finished` its name; false when one could not take it.
    bool placeOutputs(const QList<QPointer<EncoderTask>>& finished);
    QString markWindowsMediaFile(const QString& filename, const QString& markerFileName);
    // With `sources`, the command reads its sources as files opened there, which the run
    // must keep open (avs::SourceFiles); without, by their names (for the log and callers).
    Command command(const QList<const Run*>& runs, avs::SourceFiles* sources = nullptr) const;
    Outcome execute(const QList<const Run*>& runs);
    // Whether the folders of the outputs of `runs` answer now, each asked by a call that ends
    // after a moment without an answer.
    bool outputsAnswer(const QList<const Run*>& runs) const;
    // Why `runs` were stopped when their programs made no progress for the stall limit.
    Outcome stalledOutcome(const QList<const Run*>& runs) const;
    // The partial file of `task`, whose storage does not answer, goes once it answers
    // (placeFinishedOutputs) rather than now.
    void leaveToItsStorage(const QPointer<EncoderTask>& task);
    void finishRun(Run& run, const Outcome& outcome);
    void encodeRuns();
    int runTimeoutMs(int outputs) const;
    QString ffmpegProgram() const;
    QString hintProgram() const;
    // Hints the output of `task`, which lies at `path`.
    void hintTask(EncoderTask* task, const QString& path);

    QString m_appPath;
    QString m_debugLogPath;
    int m_logLevel = 0;
    bool m_logBroken = false;

    QString m_input;
    std::unique_ptr<avs::Script> m_script;
    double m_inputSeconds = 0;
    // A media file's input options: the kind its facts were read as, and only that kind;
    // or why its facts could not be read, which fails every run instead of ffmpeg's opening
    // it as whatever it then is.
    QStringList m_inputOptions;
    // The input as the reading of its facts opened it, which ffmpeg reads.
    std::shared_ptr<avs::SourceFiles> m_sources;
    QString m_inputUnreadable;

    Run m_video;
    Run m_audio;
    // The prepared Windows Media outputs, written by one run when it succeeds.
    Run m_windowsMedia;
    bool m_hasVideoOutputs = false;
    bool m_hasAudioOutputs = false;
    // Prepared Windows Media outputs; any number of them run at once.
    std::vector<WindowsMediaSession> m_wmSessions;
    bool m_hasWindowsMediaWork = false;
    double m_expectedSize = 0;
    bool m_autoHint = true;
    bool m_holdOutputs = false;
    bool m_abortRequested = false;
    bool m_finished = false;
    bool m_encoding = false;
    // GetPercentComplete: the percent it last gave, and whether the outputs' storage kept
    // silent when their sizes were asked in the running Encode (they are not asked again).
    short m_shownPercent = 1;
    bool m_sizesUnanswered = false;

    short m_screenCapWidth = 0;
    short m_screenCapHeight = 0;
    short m_screenCapBandwidth = 0;
    short m_screenCapVideoBandwidth = 0;
    short m_screenCapAudioBandwidth = 0;

    QList<QPointer<EncoderTask>> m_taskList;
    // Outputs the last Encode wrote; only these are hinted.
    QList<QPointer<EncoderTask>> m_produced;
    // Outputs finished in the running Encode, still under their partial names.
    QList<QPointer<EncoderTask>> m_finishedOutputs;
    // Outputs the last Encode finished and holds under their partial names.
    QList<QPointer<EncoderTask>> m_heldOutputs;
    // Outputs this preparation claimed for writing (not kept, not refused).
    QList<QPointer<EncoderTask>> m_placed;
    // The partial files of outputs whose storage stopped answering, by the outputs' names:
    // they go once it answers (placeFinishedOutputs).
    std::vector<std::pair<QString, std::unique_ptr<PartialFile>>> m_unanswered;
    QSet<QString> m_outputNames;
    // The partial files of the outputs to be written, held from PrepareEncode until
    // each output is finished.
    std::map<const EncoderTask*, std::unique_ptr<PartialFile>> m_partials;
};
