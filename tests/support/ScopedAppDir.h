#pragma once

#include <QByteArray>
#include <QString>

// Points ORBETTE_APP_DIR at `folder` while it lives and restores the
// previous value (or its absence) afterwards.
class ScopedAppDir {
public:
    explicit ScopedAppDir(const QString& folder)
        : had_(qEnvironmentVariableIsSet(kName))
        , previous_(qgetenv(kName))
    {
        qputenv(kName, folder.toUtf8());
    }
    ~ScopedAppDir()
    {
        if (had_)
            qputenv(kName, previous_);
        else
            qunsetenv(kName);
    }
    ScopedAppDir(const ScopedAppDir&) = delete;
    ScopedAppDir& operator=(const ScopedAppDir&) = delete;

private:
    static constexpr const char* kName = "ORBETTE_APP_DIR";
    bool had_;
    QByteArray previous_;
};

// Points XDG_DATA_HOME, the root of the user's data folder, at `folder` while it
// lives and restores the previous value (or its absence) afterwards.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const QString& folder)
        : had_(qEnvironmentVariableIsSet(kName))
        , previous_(qgetenv(kName))
    {
        qputenv(kName, folder.toUtf8());
    }
    ~ScopedDataHome()
    {
        if (had_)
            qputenv(kName, previous_);
        else
            qunsetenv(kName);
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    static constexpr const char* kName = "XDG_DATA_HOME";
    bool had_;
    QByteArray previous_;
};
