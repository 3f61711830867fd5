#include "Encoder.h"
#include "EncoderTask.h"
#include "TaskList.h"

#include <QCoreApplication>

#include <cstdio>

// Encodes <input> into a 100 kbit/s Flash Video output named after <outName>,
// with the application folder that ORBETTE_APP_DIR names: an encode that a
// test can kill while it runs. Exit code 0 when the output was written.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: EncodeTool input outName\n");
        return 2;
    }
    TaskList tasks;
    EncoderTask* task = tasks.add("flv", "", "", 100, 160, 120);
    Encoder encoder;
    encoder.Init(qEnvironmentVariable("ORBETTE_APP_DIR"));
    encoder.PrepareEncode(args.at(1), args.at(2), tasks.list(), 1.0, true);
    encoder.Encode();
    if (task->failed) {
        std::fprintf(stderr, "%s\n", qPrintable(task->errorText));
        return 1;
    }
    return 0;
}
