#pragma once

#include "DeadShare.h"
#include "MediaProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A folder on a share that serves it slowly (so that the work writing into it is under way when
// it dies) and stops answering once that work has written into it, as seen in the served
// folder, not through the share. The storage stall limit is shortened meanwhile; the share
// answers again before it goes, as a program stuck in a call on it could not end before.
class DyingShareFolder {
public:
    static constexpr int kStall = 2;

    DyingShareFolder() { avs::MediaProbe::setStallSeconds(kStall); }
    ~DyingShareFolder()
    {
        if (share.isValid() && served.isValid())
            share.answer(served.path());
        avs::MediaProbe::setStallSeconds(0);
    }
    DyingShareFolder(const DyingShareFolder&) = delete;
    DyingShareFolder& operator=(const DyingShareFolder&) = delete;

    // Serves the folder: empty, or why it could not.
    QString start()
    {
        if (!share.isValid())
            return share.error();
        if (!served.isValid())
            return QStringLiteral("no folder to serve");
        share.answer(served.path(), 20);
        return {};
    }
    // The share dies once a file of the work (not a lock) holds bytes; true when it died now.
    bool dieOnceWritten()
    {
        if (died.isValid())
            return false;
        for (const QFileInfo& file : QDir(served.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (file.size() > 0 && !file.fileName().endsWith(QLatin1String(".lock"))) {
                share.stopAnswering();
                died.start();
                return true;
            }
        }
        return false;
    }
    // What the served folder holds, seen there, not through the share.
    QStringList left() const
    {
        return QDir(served.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    DeadShare share;
    QTemporaryDir served;
    QElapsedTimer died;
};
