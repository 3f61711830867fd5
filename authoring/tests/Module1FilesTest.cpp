/*
 * Checks the folder listing, path and string list helpers against real files on disk and against
 * literal paths. The folder tests share a fixture that builds the same small directory before each
 * test, so their expected lists depend on exactly the names created there. The remaining tests
 * touch no files and compare results with fixed values.
 */
#include "Module1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object per test, so each one gets its own directory, which
// QTemporaryDir deletes when the object is destroyed.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // Two names differ in the case of the extension and one starts with a dot, yet all three
        // must match "dll"; "d.dll.bak" contains ".dll" without ending in it and must not.
        for (const char* name : {"a.dll", "b.txt", "c.DLL", ".hidden.dll", "d.dll.bak"}) {
            QFile file(temp.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // A folder whose name fits the extension shows that listings hold files only.
        ASSERT_TRUE(QDir(temp.path()).mkdir("x.dll"));
    }

    // Works on its own copy and fixes the order, so the tests demand no particular order from
    // ListFiles.
    static QStringList sorted(QStringList names)
    {
        names.sort();
        return names;
    }

    QTemporaryDir temp;
};

TEST_F(FolderTest, ListFilesMatchesTheExtensionWithoutRegardToCase)
{
    const QStringList expected{".hidden.dll", "a.dll", "c.DLL"};
    for (const char* extension : {"*dll", "dll", ".dll", "*.dll", "DLL"})
        EXPECT_EQ(sorted(ListFiles(temp.path(), extension)), expected) << extension;
    EXPECT_EQ(ListFiles(temp.path(), "txt"), QStringList{"b.txt"});
    EXPECT_TRUE(IsArrayEmpty(ListFiles(temp.path(), "exe")));
}

TEST_F(FolderTest, ListFilesGivesFullPathsWithOneSeparator)
{
    const QStringList expected{temp.path() + "/.hidden.dll", temp.path() + "/a.dll",
                               temp.path() + "/c.DLL"};
    EXPECT_EQ(sorted(ListFiles(temp.path(), "dll", true)), expected);
    // A folder given with a trailing slash must not yield "//" in the results.
    EXPECT_EQ(sorted(ListFiles(temp.path() + "/", "dll", true)), expected);
}

TEST_F(FolderTest, ListFilesOfAMissingFolderOrOfAFileIsEmpty)
{
    const QStringList missing = ListFiles(temp.filePath("missing"), "dll");
    EXPECT_TRUE(IsArrayEmpty(missing));
    EXPECT_TRUE(ListFiles(temp.filePath("a.dll"), "dll").isEmpty());
    EXPECT_TRUE(ListFiles("", "dll").isEmpty());
}

TEST_F(FolderTest, FileAndFolderTests)
{
    EXPECT_TRUE(FileExists(temp.filePath("a.dll")));
    EXPECT_FALSE(FileExists(temp.filePath("x.dll")));  // a folder
    EXPECT_FALSE(FileExists(temp.filePath("missing")));
    EXPECT_FALSE(FileExists(""));

    EXPECT_TRUE(FolderExists(temp.path()));
    EXPECT_TRUE(FolderExists(temp.filePath("x.dll")));
    EXPECT_TRUE(FolderExists(temp.filePath("a.dll")));  // a file answers too
    EXPECT_FALSE(FolderExists(temp.filePath("missing")));
    EXPECT_FALSE(FolderExists(""));
}

TEST(GetBaseName, TakesTheLastPartWithoutItsExtension)
{
    // Both slash kinds separate parts, even mixed, and only the last dot of the last part is cut:
    // "b.c.txt" gives "b.c", while the dot in "a.b/c" belongs to a folder and is ignored. A
    // leading dot counts as the start of an extension, so ".hidden" leaves nothing.
    const std::pair<QString, QString> cases[] = {
        {"C:\\a\\b.c.txt", "b.c"},
        {"C:\\a\\readme", "readme"},
        {"C:\\a\\", ""},
        {"C:\\x\\plugin.one.dll", "plugin.one"},
        {"/usr/lib/plugins/x.so", "x"},
        {"media/sub\\clip.mp4", "clip"},
        {"media\\sub/clip.mp4", "clip"},
        {"a.b/c", "c"},
        {"name", "name"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(GetBaseName(path), expected) << path.toStdString();
}

TEST(AppendToArray, GrowsByOneAndKeepsOrder)
{
    QStringList array;
    EXPECT_TRUE(IsArrayEmpty(array));
    AppendToArray(array, "first");
    EXPECT_FALSE(IsArrayEmpty(array));
    AppendToArray(array, QString("second"));
    EXPECT_EQ(array, (QStringList{"first", "second"}));
}

}  // namespace
