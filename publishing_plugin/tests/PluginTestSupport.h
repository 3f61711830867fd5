#pragma once

// What the plug-in's tests share: a temporary application folder with a
// settings file, a keyring kept in memory, and the prompter that answers
// every box.

#include "CMD5.h"
#include "CredentialStore.h"
#include "HVService.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

#include <pugixml.hpp>

#include <gtest/gtest.h>

// A service object at `baseUrl` logged in as the emulator's presenter on
// account 1001; nullptr when the login or the choice of account failed.
inline std::unique_ptr<HVService> presenterService(const QString& baseUrl)
{
    auto service = std::make_unique<HVService>();
    service->SetServiceBaseUrl(baseUrl);
    if (service->login(QStringLiteral("presenter@example.com"), CMD5().MD5(QStringLiteral("secret")))
            .toString()
            .isEmpty()
        || !service->selectAccount(QStringLiteral("1001")))
        return nullptr;
    return service;
}

// A keyring in memory; `running` false answers as when none runs.
class MemoryCredentialStore : public CredentialStore {
public:
    bool running = true;
    QMap<QString, QString> entries;

    Result read(const QString& entry, QString& secret) override
    {
        if (!running)
            return Result::NoKeyring;
        if (!entries.contains(entry))
            return Result::NotFound;
        secret = entries.value(entry);
        return Result::Ok;
    }
    Result write(const QString& entry, const QString& secret) override
    {
        if (!running)
            return Result::NoKeyring;
        entries.insert(entry, secret);
        return Result::Ok;
    }
    Result remove(const QString& entry) override
    {
        if (!running)
            return Result::NoKeyring;
        return entries.remove(entry) ? Result::Ok : Result::NotFound;
    }
};

// Installs a MemoryCredentialStore for the life of a test.
class ScopedMemoryKeyring {
public:
    ScopedMemoryKeyring()
    {
        auto owned = std::make_unique<MemoryCredentialStore>();
        store_ = owned.get();
        previous_ = CredentialStore::install(std::move(owned));
    }
    ~ScopedMemoryKeyring() { CredentialStore::install(std::move(previous_)); }
    MemoryCredentialStore* operator->() const { return store_; }

private:
    MemoryCredentialStore* store_;
    std::unique_ptr<CredentialStore> previous_;
};

class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString appPath() const { return dir.path(); }
    QString settingsPath() const { return dir.filePath(QStringLiteral("orbette.xml")); }

    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(bytes);
    }
    void writeSettings(const QString& xml) { writeFile(settingsPath(), xml.toUtf8()); }
    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // key/user of every stored ACCOUNT in file order, "!" after one not
    // activated, "*" after the selected one.
    QStringList storedAccounts()
    {
        pugi::xml_document document;
        const QByteArray bytes = readFile(settingsPath());
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
        QStringList out;
        for (const pugi::xpath_node& found : document.select_nodes("SETTINGS/HALVORA/ACCOUNT")) {
            const pugi::xml_node a = found.node();
            out << QString::fromUtf8(a.attribute("key").value()) + QLatin1Char('/')
                       + QString::fromUtf8(a.child("USERNAME").text().get())
                       + (QString::fromUtf8(a.attribute("activated").value()) == QLatin1String("false")
                              ? QStringLiteral("!")
                              : QString())
                       + (QString::fromUtf8(a.attribute("selected").value()) == QLatin1String("true")
                              ? QStringLiteral("*")
                              : QString());
        }
        return out;
    }
    QString settingsText() const { return QString::fromUtf8(readFile(settingsPath())); }

    // A settings file with one selected account and the given extras.
    static QString settingsWithAccount(const QString& accountAttributes, const QString& url,
                                       const QString& user, const QString& password,
                                       const QString& extra = {})
    {
        return QStringLiteral("<SETTINGS><LOCAL><MEDIAPATH>/media</MEDIAPATH>"
                              "<LOGGING>off</LOGGING></LOCAL><HALVORA>"
                              "<ACCOUNT selected='true' %1><NAME>Sales</NAME><URL>%2</URL>"
                              "<USERNAME>%3</USERNAME><PASSWORD>%4</PASSWORD></ACCOUNT>"
                              "</HALVORA>%5</SETTINGS>")
            .arg(accountAttributes, url, user, password, extra);
    }

    QTemporaryDir dir;
    ScopedScriptedPrompter prompter;
    ScopedMemoryKeyring keyring;
};
