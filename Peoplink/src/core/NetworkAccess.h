#pragma once

#include "PeoplinkGlobal.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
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

// A worker's manager, made when its first request is sent: the first manager of
// a process loads Qt's bearer plugins and starts their threads, which nothing
// needs before then (the engine makes its workers at start-up). Made with the
// owner as parent, on the thread that sends, which is the owner's.
class LazyNetworkAccess
{
public:
    explicit LazyNetworkAccess(QObject* owner = nullptr) : m_owner(owner) {}
    LazyNetworkAccess(const LazyNetworkAccess&) = delete;
    LazyNetworkAccess& operator=(const LazyNetworkAccess&) = delete;
    ~LazyNetworkAccess()
    {
        if (!m_owner)
            delete m_manager;
    }

    NetworkAccess* manager()
    {
        if (!m_manager)
            m_manager = new NetworkAccess(m_owner);
        return m_manager;
    }
    NetworkAccess* operator->() { return manager(); }
    operator NetworkAccess*() { return manager(); }

private:
    QObject* m_owner;
    QPointer<NetworkAccess> m_manager;
};
