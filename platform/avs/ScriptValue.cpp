/*
 * Gives each value type the word that stands for it; the switch has no default, and a value
 * outside the enumerators yields an empty string.
 */
#include "ScriptValue.h"

namespace avs {

QString ScriptValue::typeName(Type type)
{
    switch (type) {
    case Type::Void: return QStringLiteral("nothing");
    case Type::Bool: return QStringLiteral("bool");
    case Type::Int: return QStringLiteral("int");
    case Type::Float: return QStringLiteral("float");
    case Type::String: return QStringLiteral("string");
    case Type::Clip: return QStringLiteral("clip");
    }
    return {};
}

} // namespace avs
