#pragma once

#include "WMProfile.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace avs {
class Script;
}

namespace wmedia {

// The texts shown by players as the file's properties.
struct DisplayInfo {
    QString author;
    QString copyright;
    QString description;
    QString rating;
    QString title;
};

// One Windows Media output: an ffmpeg process that encodes the input with a profile into
// an ASF file. Set it up, prepareToEncode, start, then poll runState until Stopped (the
// caller keeps its events running meanwhile); several sessions may run at once.
//
// A script (".avs") input is rendered by a second process that serves it into the encoding
// one: the script renderer's program (avsrender, beside ffmpeg), which renders long joins in
// parts, or without it a second ffmpeg with the script's whole graph. Anything else is read
// by ffmpeg as it is.
class Session {
public:
    // The run states as the encoders report them; a session is Stopped before it starts.
    enum RunState { Starting = 1, Running = 2, Stopping = 4, Stopped = 5 };

    explicit Session(const QString& ffmpegProgram);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setInput(const QString& path);
    void setProfile(const Profile& profile);
    void setDisplayInfo(const DisplayInfo& info);
    void setOutputFile(const QString& path);
    // The lock of the output file (see PartialFile), which the encoding ffmpeg keeps
    // open while it runs; -1: none.
    void setOutputLock(int descriptor);

    // Checks the set-up and builds the command; false, with errorText(), when the session
    // cannot run (no profile, no input, an unreadable script, no output name).
    bool prepareToEncode();
    // Starts the prepared encoding; false, with errorText(), when ffmpeg cannot be started.
    bool start();
    // Asks a running encoding to end; it is ended by force when it does not end soon, and
    // is Stopped a moment after that even when its processes have not ended (leftBehind()).
    void stop();
    RunState runState();
    // The ids of the session's processes that run now, for a caller that watches their
    // progress (process::StallWatch).
    std::vector<qint64> processIds() const;

    // After Stopped: whether the output was written completely (ffmpeg ended well, not
    // stopped, and left a file that is not empty). errorText() says why not.
    bool succeeded() const { return m_succeeded; }
    const QString& errorText() const { return m_error; }
    const QString& outputFile() const { return m_output; }
    // After Stopped: a process of the stopped session had not ended a moment after it was
    // killed (held by storage that does not answer, which no signal ends). It was not waited
    // for; it is reaped when it ends.
    bool leftBehind() const { return m_leftBehind; }

    // The encoding ffmpeg's arguments, once prepared.
    const QStringList& arguments() const { return m_arguments; }
    // The part of them that describes the output (metadata, codecs, format and file), for
    // a caller that writes several outputs with one ffmpeg instead of starting the session.
    const QStringList& outputArguments() const { return m_outputArguments; }

private:
    void finish();
    // Stops waiting for processes that were killed and have not ended.
    void leaveBehind();

    QString m_ffmpeg;
    QString m_input;
    std::optional<Profile> m_profile;
    DisplayInfo m_info;
    QString m_output;
    int m_outputLock = -1;

    bool m_prepared = false;
    bool m_started = false;
    std::unique_ptr<avs::Script> m_script;
    QStringList m_arguments;
    QStringList m_outputArguments;
    QString m_serverProgram;
    QStringList m_serveArguments;

    std::unique_ptr<QProcess> m_encoder;
    std::unique_ptr<QProcess> m_server;
    RunState m_state = Stopped;
    // Which process of a served script was seen ended first (both: between the same
    // two looks).
    enum class FirstEnded { None, Server, Encoder, Both };
    FirstEnded m_firstEnded = FirstEnded::None;
    bool m_stopRequested = false;
    bool m_killed = false;
    bool m_leftBehind = false;
    QElapsedTimer m_stopClock;
    QElapsedTimer m_killClock;
    bool m_succeeded = false;
    QString m_error;
};

} // namespace wmedia
