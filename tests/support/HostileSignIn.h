#pragma once

#include <QString>

// What another program on this machine may send the sign-in server: just
// under the message cap, objects whose key repeats with object values (what
// Qt 5.15's JSON parser keeps memory for).
inline QString hostileSignInMessage()
{
    QByteArray text = "{";
    while (text.size() < 63 * 1024)
        text += "\"k\":{\"k\":{\"k\":[1,2,3]}},";
    text += "\"k\":{}}";
    return QString::fromLatin1(text);
}
