// Console program: hints one QuickTime movie for streaming in place.
//   ZelvoQTHintMovie MOVIE
// Exit code 0 when the movie was hinted, 1 when hinting failed (the movie is unchanged),
// 2 for a wrong command line.

#include "MovieHinter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    print(QStringLiteral("\nStarting To Hint Your Movie.\n"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        print(QStringLiteral("\nWrong Number of Params\n"));
        return 2;
    }
    const QString movie = args.first();
    print(QStringLiteral("\nHinting Input Video:") + movie + QStringLiteral("\nPlease Wait\n"));
    MovieHinter::Options options;
    options.temporaryChosen = [](const QString& temporary) {
        print(QStringLiteral("\n Temp file is ") + temporary + QStringLiteral("\n"));
    };
    const MovieHinter::Result result = MovieHinter::hint(movie, options);
    if (!result.ok) {
        print(QStringLiteral("Could Not Hint Movie\n"));
        std::fprintf(stderr, "%s\n", result.errorText.toLocal8Bit().constData());
        return 1;
    }
    print(QStringLiteral("\nMovie Hinted\n"));
    return 0;
}
