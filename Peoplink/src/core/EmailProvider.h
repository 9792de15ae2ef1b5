#pragma once

#include "PeoplinkGlobal.h"

#include <QString>

// Tells from an e-mail address which cloud holds the account: "google",
// "outlook" or "unknown". Well-known mail domains are answered at once; any
// other domain costs one run of the mail-exchanger look-up program.
class PEOPLINK_EXPORT EmailProviderClassifier
{
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    // program: the look-up program, found on PATH unless it holds a path.
    explicit EmailProviderClassifier(const QString& program = QStringLiteral("nslookup"),
                                     int timeoutMs = kDefaultTimeoutMs);

    QString emailProvider(const QString& email) const;
    // The same answer, but a look-up runs on a thread of its own while the
    // calling thread goes on handling its events, user input excepted (a
    // window keeps painting, and cannot be closed under the caller). Known
    // domains answer at once, without a thread or an event loop.
    QString emailProviderKeepingEventsRunning(const QString& email) const;
    // "google", "outlook" or "other".
    QString mxProviderLookup(const QString& domain) const;

    // "google", "outlook" or an empty text.
    static QString knownDomainProvider(const QString& domain);
    // Letters, digits, dots and hyphens, not starting with "-": safe to hand
    // to the look-up program as an argument.
    static bool looksLikeHostName(const QString& domain);
    // Matches the mail-exchanger hosts named in the program's output.
    static QString providerFromMxOutput(const QString& output);

private:
    static QString domainOf(const QString& email);
    static QString providerFromLookup(const QString& mx);

    QString m_program;
    int m_timeoutMs;
};
