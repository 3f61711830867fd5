// The publishing plug-in reads the authoring program's settings file
// "orbette.xml" with a reader of its own: the selected account, the media
// folder, the most recently used values and the encoder defaults. A digest
// still in the file is moved into the keyring; here the keyring is one in memory.
#include "FuzzSupport.h"
#include "CredentialStore.h"
#include "Settings.h"

#include <QDir>
#include <QHash>

namespace {

class MemoryKeyring : public CredentialStore {
public:
    Result read(const QString& entry, QString& secret) override
    {
        const auto it = entries_.constFind(entry);
        if (it == entries_.cend())
            return Result::NotFound;
        secret = *it;
        return Result::Ok;
    }
    Result write(const QString& entry, const QString& secret) override
    {
        entries_.insert(entry, secret);
        return Result::Ok;
    }
    Result remove(const QString& entry) override
    {
        return entries_.remove(entry) ? Result::Ok : Result::NotFound;
    }

private:
    QHash<QString, QString> entries_;
};

QString folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    fuzz::SilentPrompter::installOnce();
    CredentialStore::install(std::make_unique<MemoryKeyring>());
    folder = fuzz::scratchFolder() + QStringLiteral("/app");
    QDir().mkpath(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeScratchFile(QStringLiteral("app/orbette.xml"), data, size);
    Settings settings;
    // What the plug-in does when it is loaded and after the settings dialog.
    settings.ReadSettings(folder);
    settings.SetAccountActivated();
    return 0;
}
