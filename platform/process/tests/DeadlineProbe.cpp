#include "DeadShare.h"
#include "Deadline.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>

// A test program whose deadline passes while it waits on the share it serves itself: it must
// end, failing, as the deadline says, and not stay held by its own share.
int main()
{
    // Made first, while the program runs no other thread.
    DeadShare share;
    if (!share.isValid()) {
        std::fprintf(stderr, "no share: %s\n", share.error().toLocal8Bit().constData());
        return 2;
    }
    Deadline deadline;
    deadline.step("a look at a file of the dead share", 1);
    struct stat info {};
    ::stat(QFile::encodeName(share.filePath(QStringLiteral("any"))).constData(), &info);
    std::fprintf(stderr, "the look ended\n");
    return 3;
}
