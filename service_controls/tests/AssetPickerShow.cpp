// Shows the asset picker over the hosting-service emulator, for trying the
// asset manager by hand (on a desktop or under Xvfb). Not a test.
//
//   assetpickershow [thumbnail delay in seconds]
//
// Prints the emulator's address (for its control interface) at the start and
// the choice when the dialog closes.

#include "AssetPicker.h"
#include "AssetManager.h"

#include "CMD5.h"
#include "HVService.h"
#include "ServiceEmulator.h"

#include <QApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ServiceEmulator emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    const double delay = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 20.0;
    emulator.setState({{QStringLiteral("thumbnailDelay"), delay}});
    std::printf("emulator %s\n", qPrintable(emulator.baseUrl()));
    std::fflush(stdout);
    HVService service;
    service.SetServiceBaseUrl(emulator.baseUrl());
    if (service.login(QStringLiteral("presenter@example.com"), CMD5().MD5(QStringLiteral("secret")))
            .toString()
            .isEmpty()
        || !service.selectAccount(QStringLiteral("1001"))) {
        std::fprintf(stderr, "login: %s\n", qPrintable(service.lastErrMsg()));
        return 1;
    }
    AssetPicker& picker = AssetPicker::shared();
    picker.Init(&service, AssetManager::kDefaultFormats, {QStringLiteral("HVOrbette")});
    const int result = picker.ShowModal();
    std::printf("returnValue %d guid \"%s\" value \"%s\"\n", result, qPrintable(picker.guid()),
                qPrintable(picker.value()));
    return 0;
}
