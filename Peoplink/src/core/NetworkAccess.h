#pragma once

#include "PeoplinkGlobal.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>

// The certificates a TLS connection of the engine trusts: the configured
// ca_bundle's, or the system's when none is configured. A bundle that is
// configured but cannot be read (missing, unreadable, no certificate in it)
// trusts nothing: requests fail rather than fall back to the system's store.
namespace TrustStore {

struct Roots
{
    bool usable = true;           // false: send nothing over TLS
    bool fromBundle = false;      // true: only `certificates` are trusted
    QString file;                 // the bundle's path, when one is configured
    QList<QSslCertificate> certificates;
    QString problem;              // why the bundle cannot be used
    quint64 generation = 0;       // changes whenever the roots are read again
};

// Thread-safe; the file is read again only when its path, size or time changes.
PEOPLINK_EXPORT Roots current();

} // namespace TrustStore

// Every request the engine sends goes through a manager of this class: it
// applies the trusted roots to each request and refuses one that would use
// TLS while the configured bundle cannot be read, with a reply that finishes
// at once with an error and sends nothing.
class PEOPLINK_EXPORT NetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit NetworkAccess(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    quint64 m_trustGeneration = 0;
};
