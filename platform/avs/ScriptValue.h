#pragma once

#include "ClipNode.h"

#include <QString>

#include <variant>

namespace avs {

// A value of the script language: nothing (a statement without result), bool, int, float,
// string or clip. Ints are whole numbers whose division truncates; floats are doubles.
class ScriptValue {
public:
    enum class Type { Void, Bool, Int, Float, String, Clip };

    ScriptValue() = default;
    explicit ScriptValue(bool b) : m_value(b) { }
    explicit ScriptValue(qint64 i) : m_value(i) { }
    explicit ScriptValue(int i) : m_value(qint64(i)) { }
    explicit ScriptValue(double d) : m_value(d) { }
    explicit ScriptValue(const QString& s) : m_value(s) { }
    explicit ScriptValue(ClipPtr c) : m_value(std::move(c)) { }
    // A C string would silently become a bool.
    ScriptValue(const char*) = delete;

    Type type() const { return Type(m_value.index()); }
    bool isVoid() const { return type() == Type::Void; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isFloat() const { return type() == Type::Float; }
    bool isNumber() const { return isInt() || isFloat(); }
    bool isString() const { return type() == Type::String; }
    bool isClip() const { return type() == Type::Clip; }

    bool toBool() const { return std::get<bool>(m_value); }
    qint64 toInt() const { return std::get<qint64>(m_value); }
    // Ints widen to floats.
    double toFloat() const { return isInt() ? double(toInt()) : std::get<double>(m_value); }
    const QString& toString() const { return std::get<QString>(m_value); }
    const ClipPtr& toClip() const { return std::get<ClipPtr>(m_value); }

    static QString typeName(Type type);
    QString typeName() const { return typeName(type()); }

private:
    std::variant<std::monostate, bool, qint64, double, QString, ClipPtr> m_value;
};

} // namespace avs
