#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Runs a test in a fixed time zone and puts the old one back. Local date-times
// are read against the zone in force when they are used, so the whole test
// runs inside it.
class InZone {
public:
    explicit InZone(const char* zone)
        : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~InZone()
    {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    QByteArray saved_;
    bool had_;
};
