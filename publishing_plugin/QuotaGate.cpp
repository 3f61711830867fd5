#include "QuotaGate.h"

#include "Collection.h"
#include "HVProjectStatus.h"
#include "HVService.h"
#include "PluginModule1.h"
#include "Prompter.h"
#include "Quota.h"
#include "UpgradePrompt.h"
#include "Wait.h"
#include "WebForm.h"

#include <cmath>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("ZelvoHV");
const QString kHostingOver = QStringLiteral(
    "You can upgrade to a hosting package that provides more storage, or free up more space by "
    "unpublishing some of your projects in the Status window");
const QString kLimitsOver = QStringLiteral(
    "Please upgrade your hosting package to a level where your limits are not exceeded. You can "
    "upgrade your package from the Project Status window.");

}  // namespace

QuotaGate::QuotaGate() : QuotaGate(defaultWindows()) {}

QuotaGate::QuotaGate(Windows windows) : windows_(std::move(windows))
{
    const Windows defaults = defaultWindows();
    if (!windows_.prompt)
        windows_.prompt = defaults.prompt;
    if (!windows_.showStatus)
        windows_.showStatus = defaults.showStatus;
    if (!windows_.showOrderForm)
        windows_.showOrderForm = defaults.showOrderForm;
}

QuotaGate::Windows QuotaGate::defaultWindows()
{
    Windows windows;
    windows.prompt = [](int image, const QString& caption, const QString& message,
                        bool offerUpgrade) {
        UpgradePrompt dialog;
        dialog.Init(short(image), caption, message, offerUpgrade, offerUpgrade, !offerUpgrade);
        dialog.exec();
        if (!offerUpgrade)
            return Windows::Answer::Ok;
        return dialog.choice == UpgradePrompt::Upgrade ? Windows::Answer::Upgrade
                                                       : Windows::Answer::No;
    };
    // The status window, where the user can unpublish projects.
    windows.showStatus = [](HVService& hvs) {
        HVProjectStatus dialog;
        dialog.Init(nullptr, &hvs, nullptr, QString());
        dialog.exec();
    };
    windows.showOrderForm = [](const QString& order, const QString& address) {
        WebForm form;
        form.Init(order, nullptr, address);
        form.exec();
    };
    return windows;
}

short QuotaGate::CheckQuotas(HVService& hvs, const QString& excludeProjectGuid,
                             double currentProjectDuration)
{
    for (int pass = 1; pass <= 2; ++pass) {
        bool freeWarning = false, overLimit = false, hostingOver = false, wouldExceed = false;
        QString caption, message, orderAddress;

        hvs.setLastErrMsg(QString());
        hvs.setLastErrID(0);
        std::unique_ptr<Collection> quotas(hvs.getQuotaList(excludeProjectGuid));
        if (!quotas) {
            // A fault has been shown by the client; a transport failure is told here.
            if (hvs.lastErrID() != HVService::ServiceFault)
                Prompter::instance().message(
                    nullptr,
                    QStringLiteral("The quotas of your Halvora account could not be checked. %1")
                        .arg(hvs.lastErrMsg())
                        .trimmed(),
                    kTitle);
            return Blocked;
        }
        for (int i = 1; i <= quotas->Count(); ++i) {
            const Quota* quota = quotas->itemAs<Quota>(i);
            if (!quota)
                continue;
            const bool hosting = quota->quotatype() == QLatin1String("WH");
            if (hosting && quota->defaultLimit()) {
                freeWarning = true;
                caption = QStringLiteral(" Would you like to upgrade?");
                orderAddress = quota->failAction();
                const double p = quota->unlimited() ? 0.0
                                 : quota->limit() == 0
                                     ? 100.0
                                     : std::nearbyint(quota->used() * 100.0 / quota->limit());
                message = QStringLiteral("We hope you are enjoying Orbette. You are currently "
                                         "using %1% of your free hosting space. One of our "
                                         "hosting packages might better suit your needs. Select "
                                         "the Upgrade button to select a new hosting package.")
                              .arg(QString::number(p, 'f', 0));
            }
            if (quota->unlimited())
                continue;  // nothing to exceed
            if (quota->used() > quota->limit()) {
                overLimit = true;
                hostingOver = hostingOver || hosting;
            } else if (hosting) {
                const double limit = Module1::ToSeconds(quota->limit(), quota->units());
                const double used = Module1::ToSeconds(quota->used(), quota->units());
                if (limit < used + currentProjectDuration)
                    wouldExceed = true;
            }
        }
        if (pass == 1 && overLimit) {
            windows_.prompt(2, QStringLiteral(" Seems you've exceeded your limits"),
                            hostingOver ? kHostingOver : kLimitsOver, false);
            waiting::pump();
            windows_.showStatus(hvs);
        }
        if (pass == 1 && wouldExceed) {
            windows_.prompt(2, QStringLiteral(" Publishing would exceed your limits"), kHostingOver,
                            false);
            waiting::pump();
            windows_.showStatus(hvs);
        }
        waiting::pump();
        if (overLimit || wouldExceed) {
            if (pass == 2)
                return Blocked;
            continue;
        }
        if (freeWarning &&
            windows_.prompt(1, caption, message, true) == Windows::Answer::Upgrade) {
            const QString order = hvs.initiateServiceOrder();
            windows_.showOrderForm(order, orderAddress);
            return Upgraded;
        }
        return Go;
    }
    return Blocked;
}
