#include "Project.h"

#include <QCoreApplication>

#include <cstdio>

// Opens the project file <path>, prints "loaded", then saves it <saves> times,
// each time with the number of the save as its title. Exit code 0 when every
// save succeeded, 1 with the reason on stderr otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: ProjectSaverTool path saves\n");
        return 2;
    }
    Project project;
    QString error = project.ReadProjectFile(args.at(1));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("loaded\n");
    std::fflush(stdout);
    const int saves = args.at(2).toInt();
    for (int i = 1; i <= saves; ++i) {
        project.title = QString::number(i);
        error = project.WriteProjectFile();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
