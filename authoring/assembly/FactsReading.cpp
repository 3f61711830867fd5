#include "FactsReading.h"

#include "Wait.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <exception>
#include <optional>
#include <thread>

namespace {

struct TestStorage {
    avs::MediaReading::Storage storage;
    avs::MediaReading::Opening opening;
};

TestStorage& testStorage()
{
    static TestStorage storage;
    return storage;
}

// How often a reading's caller is asked whether to cancel, and told its progress.
constexpr int kPollMs = 50;

} // namespace

avs::MediaFacts FactsReading::read(const QString& absolutePath, const std::function<bool()>& cancelRequested,
                                   const Progress& progress, avs::SourceFiles* opened)
{
    avs::MediaReading reading;
    reading.setStorage(testStorage().storage);
    reading.setOpening(testStorage().opening);
    const auto facts = [&] {
        std::optional<avs::SourceFiles::Keeping> keeping;
        if (opened)
            keeping.emplace(*opened);
        return avs::MediaProbe::facts(absolutePath, &reading);
    };
    if (!QCoreApplication::instance())
        return facts();

    std::optional<avs::MediaFacts> read;
    std::exception_ptr failure;
    waiting::Loop wait;
    QObject here; // lives on this thread: the worker's end is handed over through it
    std::thread worker([&] {
        try {
            read = facts();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&here, [&wait] { wait.quit(); }, Qt::QueuedConnection);
    });
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (cancelRequested && cancelRequested())
            reading.cancel();
        if (progress)
            progress(reading.bytesRead(), reading.fileSize());
    });
    poll.start();
    if (!wait.exec())
        reading.cancel(); // the application is quitting: the reading ends with it
    poll.stop();
    // A cancelled reading ends within moments, also while its storage does not answer.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    if (progress)
        progress(reading.bytesRead(), reading.fileSize());
    return *read;
}

void FactsReading::setStorage(avs::MediaReading::Storage storage, avs::MediaReading::Opening opening)
{
    testStorage() = {std::move(storage), std::move(opening)};
}
