#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QString>

class QNetworkReply;

// The one place where a finished reply of a service is checked for what it
// says beyond its body: a refused access token (401) is noted for the token
// check, so the next operation of the account renews it.
namespace ServiceReply {

// Call once a reply has finished, before its body is read.
PEOPLINK_EXPORT void check(const QNetworkReply* reply);

} // namespace ServiceReply

// Checks a failed reply (ServiceReply::check) and logs it; returns its HTTP
// status and sets errorOut to the service's error.message, or to the network
// layer's text. bodyOut, when given, receives the answer's body (it can be
// read only once).
PEOPLINK_EXPORT int logReplyError(QNetworkReply* reply, QString& errorOut, QByteArray* bodyOut = nullptr);
