#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Media files that ffmpeg makes for tests, shared by the test processes of one run so that
// each file is made once: a file is made when a test first asks for it, in a folder under
// the temporary folder, written under a name of the process's own and linked into place, so
// that processes side by side never see half a file, and a file once in place stays the same
// file. The folder's name holds a digest of every recipe of the set and of the ffmpeg that
// makes them, so that a file made another way (by an earlier run of other tests, say) is
// never taken for one of these. Tests must not change the files: they copy them first.
class SharedMedia {
public:
    struct Recipe {
        QString name;
        // ffmpeg's inputs and options, without the output file; an argument "@name" stands
        // for the path of another file of the set.
        QStringList arguments;
    };

    // `folderName`, under the temporary folder, holds "%1" where the digest goes
    // ("orbette-avs-test-media-%1").
    SharedMedia(const QString& folderName, std::vector<Recipe> recipes);

    // The folder of the set's files: only those some test asked for are in it.
    QString folder() const { return m_folder; }
    // The path of the named file of the set, made now unless it is in place; fails the
    // calling test, with ffmpeg's reason, when ffmpeg cannot make it (nor write it whole):
    // nothing is put in place then, and the next test that asks makes it anew. A name the
    // set does not hold is the path of a file that is never there.
    QString path(const QString& name) const;
    // The named file copied to `to` (made first unless it is in place): a test changes its
    // copy, never the shared file. Empty when the copy is there, else why not.
    QString copy(const QString& name, const QString& to) const;
    const std::vector<Recipe>& recipes() const { return m_recipes; }
    // The program that makes the files.
    static QString ffmpeg();

private:
    QString m_folder;
    std::vector<Recipe> m_recipes;
};
