#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <initializer_list>

// Compact JSON text written straight into a buffer, byte for byte what
// QJsonDocument::toJson(QJsonDocument::Compact) writes for the same value,
// without building a document first: large request bodies are made of
// objects the caller already holds, and statements take their rows as one
// JSON text.
namespace JsonText {

// A string in quotes, escaped as Qt escapes it (\" \\ \b \f \n \r \t, other
// controls and unpaired surrogates as \u00xx), everything else as UTF-8.
PEOPLINK_EXPORT void appendString(QByteArray& out, QStringView s);
PEOPLINK_EXPORT void appendValue(QByteArray& out, const QJsonValue& v);

// A member an object is written with in place of its own, or beside it.
struct Member
{
    QStringView key;
    const QJsonValue* value;
};

// The object's members in its own (key) order, less those named in `skip`;
// a member of `over` takes the place of the object's member of that name, or
// goes where its key sorts when the object has none. `over` is sorted by key.
PEOPLINK_EXPORT void appendObject(QByteArray& out, const QJsonObject& o, std::initializer_list<QStringView> skip = {},
                                  std::initializer_list<Member> over = {});

// A list as one compact JSON text, for a statement that takes it through
// json_each(?) as a single bound value.
PEOPLINK_EXPORT QString arrayText(const QJsonArray& a);

} // namespace JsonText
