#pragma once

#include "ClipInfo.h"
#include "ClipNode.h"

#include <QString>

#include <memory>

namespace avs {

class SideFolder;
class SourceFiles;

// A script parsed and evaluated into its clip graph. Evaluation probes the media files
// the script opens (cached), so everything about the returned clip is known without
// rendering. A script that fails to parse or evaluate, or that returns something other
// than a clip, is not valid and errorText() says why, with file and line.
class Script {
public:
    Script();

    static Script fromFile(const QString& path);
    // baseDirectory: where relative paths of the text point; fileName: for messages.
    static Script fromText(const QString& text, const QString& baseDirectory, const QString& fileName = {});

    bool isValid() const { return m_clip != nullptr; }
    const QString& errorText() const { return m_error; }

    const ClipPtr& clip() const { return m_clip; }
    // The returned clip's facts; empty for an invalid script.
    const ClipInfo& info() const;
    // The script's length in seconds: frames / frame rate of the returned clip (for a clip
    // without pictures, samples / sample rate). 0 for an invalid script.
    double duration() const;

    // The temporary folder for the files that rendering commands of this script refer to
    // (the filter graph); shared by the script's copies and removed with the last.
    SideFolder& sideFolder() const { return *m_sideFolder; }
    // The script's sources as the reading of their facts opened them, which a render's runs
    // read (SourceFiles); shared by the script's copies, and open as long as they live.
    SourceFiles& sourceFiles() const { return *m_sourceFiles; }

private:
    ClipPtr m_clip;
    QString m_error;
    std::shared_ptr<SideFolder> m_sideFolder;
    std::shared_ptr<SourceFiles> m_sourceFiles;
};

} // namespace avs
