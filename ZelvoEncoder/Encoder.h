#pragma once

#include "EncoderTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace avs {
class Script;
}

namespace wmedia {
class Session;
}

// One encoding run over a list of tasks: every output that carries pictures comes from
// one ffmpeg run, every sound-only output from a second one, so the source is decoded
// once per run whatever the number of bandwidths. Windows Media outputs ("wm" tasks) are
// encoded last, each by its own session with the profile of its bandwidth from the
// application folder's profiles/, all at once. Outputs are written under a temporary
// name and take their own name only when their encoding succeeded. A script (".avs") is
// served by the script renderer into the run; any other input is read by ffmpeg as it is.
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
    // steps are skipped and the outputs not yet finished are marked failed. Stays in force
    // for this object.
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
    // Hints the MP4 and QuickTime outputs that the last Encode produced.
    Q_INVOKABLE void DoHint();
    Q_INVOKABLE bool FileExists(const QString& filename);
    // Fills in a task's extension, preset bit rates and rates, frame rate and aspect.
    Q_INVOKABLE void ApplyTaskDefaults(EncoderTask* task);

    void PrepareEncode(const QString& encFile, const QString& outName, const QList<EncoderTask*>& tasks,
                       double dur, bool overWriteExisting);

    // The argument lists of the two runs as last prepared (without the input's server).
    QStringList videoArguments() const;
    QStringList audioArguments() const;
    double expectedSize() const { return m_expectedSize; }

private:
    struct Run {
        QList<QPointer<EncoderTask>> tasks;
        QStringList outputArguments;
        bool empty() const { return tasks.isEmpty(); }
    };

    struct WindowsMediaSession {
        QPointer<EncoderTask> task;
        std::unique_ptr<wmedia::Session> session;
    };

    void log(const QString& message);
    void failTask(EncoderTask* task, const QString& reason);
    void prepareTask(EncoderTask* task, const QString& outName, double dur, bool overWriteExisting);
    // Claims the task's output name for this run and clears an old output (or marks the
    // task skipped when it is kept); false when the task failed.
    bool placeOutput(EncoderTask* task, const QString& namingError, bool overWriteExisting);
    void prepareWindowsMediaTask(EncoderTask* task, const QString& outName, double dur, bool overWriteExisting);
    QString setupWindowsMediaSession(wmedia::Session& session, EncoderTask* task);
    void runWindowsMediaSessions();
    void finishOutput(EncoderTask* task, bool succeeded, const QString& reason);
    QString markWindowsMediaFile(const QString& filename, const QString& markerFileName);
    QStringList runArguments(const Run& run) const;
    bool execute(Run& run, const QString& what);
    void finishRun(Run& run, bool succeeded, const QString& reason);
    int runTimeoutMs(int outputs) const;
    QString ffmpegProgram() const;
    QString hintProgram() const;
    void hintTask(EncoderTask* task);

    QString m_appPath;
    QString m_debugLogPath;
    int m_logLevel = 0;
    bool m_logBroken = false;

    QString m_input;
    std::unique_ptr<avs::Script> m_script;
    double m_inputSeconds = 0;

    Run m_video;
    Run m_audio;
    bool m_hasVideoOutputs = false;
    bool m_hasAudioOutputs = false;
    // Prepared Windows Media outputs; any number of them run at once.
    std::vector<WindowsMediaSession> m_wmSessions;
    bool m_hasWindowsMediaWork = false;
    double m_expectedSize = 0;
    bool m_autoHint = true;
    bool m_abortRequested = false;
    bool m_finished = false;
    bool m_encoding = false;

    short m_screenCapWidth = 0;
    short m_screenCapHeight = 0;
    short m_screenCapBandwidth = 0;
    short m_screenCapVideoBandwidth = 0;
    short m_screenCapAudioBandwidth = 0;

    QList<QPointer<EncoderTask>> m_taskList;
    // Outputs the last Encode wrote; only these are hinted.
    QList<QPointer<EncoderTask>> m_produced;
    QSet<QString> m_outputNames;
};
