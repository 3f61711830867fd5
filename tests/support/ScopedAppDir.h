#pragma once

#include <QByteArray>
#include <QString>

// Sets an environment variable while it lives and restores the previous value (or
// its absence) afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
        qputenv(name_, value.toUtf8());
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// Points ORBETTE_APP_DIR at `folder` while it lives.
class ScopedAppDir : public ScopedEnvironment {
public:
    explicit ScopedAppDir(const QString& folder)
        : ScopedEnvironment("ORBETTE_APP_DIR", folder)
    {
    }
};

// Points XDG_DATA_HOME, the root of the user's data folder, at `folder` while it lives.
class ScopedDataHome : public ScopedEnvironment {
public:
    explicit ScopedDataHome(const QString& folder)
        : ScopedEnvironment("XDG_DATA_HOME", folder)
    {
    }
};
