#include "CredentialStore.h"

#include "PluginModule1.h"
#include "Wait.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Orbette Halvora accounts");

std::unique_ptr<CredentialStore>& installed()
{
    static std::unique_ptr<CredentialStore> store;
    return store;
}

// Runs a keyring job to its end, or until the bound passes.
CredentialStore::Result run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // Never the plain-text store of QSettings: the file fallback is ours.
    job.setInsecureFallback(false);
    waiting::Loop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&] {
        finished = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &bound, [&loop] { loop.quit(); });
    bound.start(KeychainCredentialStore::kTimeoutMs);
    job.start();
    loop.exec();
    if (!finished) {
        qWarning() << "The keyring did not answer in time";
        return CredentialStore::Result::NoKeyring;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        return CredentialStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return CredentialStore::Result::NotFound;
    default:
        qWarning().noquote() << "Keyring not used:" << job.errorString();
        return CredentialStore::Result::NoKeyring;
    }
}

}  // namespace

CredentialStore& CredentialStore::instance()
{
    if (!installed())
        installed() = std::make_unique<KeychainCredentialStore>();
    return *installed();
}

std::unique_ptr<CredentialStore> CredentialStore::install(std::unique_ptr<CredentialStore> store)
{
    std::unique_ptr<CredentialStore> previous = std::move(installed());
    installed() = std::move(store);
    return previous;
}

CredentialStore::Result KeychainCredentialStore::read(const QString& entry, QString& secret)
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(entry);
    const Result result = run(job);
    if (result == Result::Ok)
        secret = job.textData();
    return result;
}

CredentialStore::Result KeychainCredentialStore::write(const QString& entry, const QString& secret)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(entry);
    job.setTextData(secret);
    return run(job);
}

CredentialStore::Result KeychainCredentialStore::remove(const QString& entry)
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(entry);
    return run(job);
}

namespace AccountPassword {

QString entryName(const QString& accountKey, const QString& userName)
{
    return QStringLiteral("account %1 user %2").arg(accountKey, userName);
}

namespace {

QString entryOf(const pugi::xml_node& account)
{
    return entryName(Module1::GetAttributeOr(account, QStringLiteral("key"), QString()),
                     GetNodeText(account.child("USERNAME")));
}

}  // namespace

bool isInKeyring(const pugi::xml_node& account)
{
    return Module1::GetAttributeOr(account.child("PASSWORD"), QString::fromLatin1(kKeyringMark),
                                   QString())
           == QLatin1String("true");
}

QString read(const pugi::xml_node& account)
{
    if (!isInKeyring(account))
        return GetNodeText(account.child("PASSWORD"));
    QString digest;
    if (CredentialStore::instance().read(entryOf(account), digest) != CredentialStore::Result::Ok)
        return QString();
    return digest;
}

bool store(pugi::xml_node account, const QString& digest)
{
    pugi::xml_node password = account.child("PASSWORD");
    if (!password)
        password = account.append_child("PASSWORD");
    const bool kept =
        CredentialStore::instance().write(entryOf(account), digest) == CredentialStore::Result::Ok;
    password.remove_attribute(kKeyringMark);
    while (password.first_child())
        password.remove_child(password.first_child());
    if (kept)
        password.append_attribute(kKeyringMark).set_value("true");
    else
        password.text().set(digest.toUtf8().constData());
    return kept;
}

bool RestrictToOwner(const QString& filePath)
{
    return QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace AccountPassword
