#pragma once

// Where the password digests of the hosting accounts are kept: the user's
// keyring (the Secret Service, through QtKeychain). The settings file then
// holds only a mark in the account's PASSWORD element. Without a running
// keyring the digest stays in the settings file, which is then made
// readable by its owner alone.

#include <QString>

#include <pugixml.hpp>

#include <memory>

class CredentialStore {
public:
    enum class Result {
        Ok,
        NotFound,   // the keyring runs but holds no such entry
        NoKeyring,  // no keyring runs, or it refused the request
    };

    virtual ~CredentialStore() = default;
    virtual Result read(const QString& entry, QString& secret) = 0;
    virtual Result write(const QString& entry, const QString& secret) = 0;
    virtual Result remove(const QString& entry) = 0;

    // The store in use; the keyring unless a test installed another.
    static CredentialStore& instance();
    // Installs a store (tests); nullptr restores the keyring. Returns the previous one.
    static std::unique_ptr<CredentialStore> install(std::unique_ptr<CredentialStore> store);
};

// The Secret Service through QtKeychain. Each request waits for the keyring
// for at most kTimeoutMs (it may ask the user to unlock it).
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr int kTimeoutMs = 60000;
    Result read(const QString& entry, QString& secret) override;
    Result write(const QString& entry, const QString& secret) override;
    Result remove(const QString& entry) override;
};

// The password digest of one ACCOUNT element of the settings file.
namespace AccountPassword {

// The attribute of PASSWORD that marks a digest kept in the keyring.
inline constexpr const char* kKeyringMark = "keyring";

// The keyring entry of an account: accounts are told apart by key and user name.
QString entryName(const QString& accountKey, const QString& userName);

// Whether the account's PASSWORD element carries the keyring mark.
bool isInKeyring(const pugi::xml_node& account);

// The digest: from the keyring when PASSWORD is marked ("" when the keyring
// does not give it), else PASSWORD's text.
QString read(const pugi::xml_node& account);

// Stores the digest for the account (its key and USERNAME must be set):
// into the keyring with the mark in PASSWORD, or, when no keyring takes it,
// as PASSWORD's text. True when it went into the keyring; false means the
// caller must keep the settings file to its owner (RestrictToOwner).
bool store(pugi::xml_node account, const QString& digest);

// Makes the file readable and writable by its owner alone.
bool RestrictToOwner(const QString& filePath);

}  // namespace AccountPassword
