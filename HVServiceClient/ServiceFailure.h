#pragma once

#include "Automation.h"

#include <QString>

namespace hvsc {

// Why a request did not produce a reply the client could read. The error
// handler of HVService turns the kind into lastErrID and lastErrMsg; the
// description is what is reported for Other (and shown to whoever catches it
// by name, being an automation error).
class ServiceFailure : public automation::Error {
public:
    enum class Kind {
        TimedOut,         // no connection within the request's time-out
        InvalidAddress,   // the URL cannot name a Halvora service
        Refused,          // nobody listens at the address
        Maintenance,      // the service says it is unavailable for now
        ConnectionReset,  // the connection dropped before a reply arrived
        Cancelled,        // the user cancelled the wait
        Other,
    };

    ServiceFailure(Kind kind, const QString& description)
        : automation::Error(description), kind_(kind)
    {
    }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace hvsc
