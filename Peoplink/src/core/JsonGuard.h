#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// Qt 5.15's JSON parser keeps the memory of an object member whose key
// repeats when its value is an object or array, so text from outside is
// checked here before Qt parses it.
namespace JsonGuard {

enum class Shape {
    Fine,         // well formed, no object repeats a key
    RepeatedKeys, // some object names a key twice (after escapes are decoded)
    Malformed,    // not JSON this check can follow: never handed to the parser
};

PEOPLINK_EXPORT Shape shapeOf(const QByteArray& utf8);

// Parses utf8 only when its shape is Fine; otherwise returns a null document
// and sets problem (when given) to a short reason without any of the text.
PEOPLINK_EXPORT QJsonDocument parse(const QByteArray& utf8, QString* problem = nullptr);

} // namespace JsonGuard
