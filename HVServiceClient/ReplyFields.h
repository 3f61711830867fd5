#pragma once

// The fields of a record element of a reply, read by name: each throws
// hvsc::ServiceFailure when the element is missing or does not convert, as
// the readers of SoapReply do.

#include "SoapReply.h"

#include <QDateTime>
#include <QString>

namespace hvsc::ReplyFields {

inline QString text(const pugi::xml_node& parent, const char* name)
{
    return SoapReply::toText(SoapReply::child(parent, name));
}

inline bool flag(const pugi::xml_node& parent, const char* name)
{
    return SoapReply::toBoolean(SoapReply::child(parent, name));
}

inline qint32 number(const pugi::xml_node& parent, const char* name)
{
    return SoapReply::toInt(SoapReply::child(parent, name));
}

inline qint16 shortNumber(const pugi::xml_node& parent, const char* name)
{
    return SoapReply::toShort(SoapReply::child(parent, name));
}

// Calls `set` with the local time of the dateTime child `name`, unless it is nil.
template <class Set>
void dateUnlessNil(const pugi::xml_node& parent, const char* name, Set set)
{
    const pugi::xml_node element = SoapReply::child(parent, name);
    if (!SoapReply::isNil(element))
        set(SoapReply::toLocalDateTime(element));
}

}  // namespace hvsc::ReplyFields
