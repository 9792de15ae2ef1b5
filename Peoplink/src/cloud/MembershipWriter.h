#pragma once

#include "CloudProvider.h"
#include "ContactParser.h"
#include "NetworkAccess.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QNetworkReply;

// Writes a change of a label's (or the favourites') members to the service,
// as its provider says: the label's member list in calls of at most
// limits().namesPerModify names, after which the contacts are read again and
// stored (the service moved their versions on); or each contact's whole
// category list, sent with the contact's version, read again and made anew
// when the service refuses that version (categories given elsewhere stay).
// Each run ends with exactly one call of its `done`. GUI thread; default connection.
class PEOPLINK_EXPORT MembershipWriter : public QObject
{
    Q_OBJECT
public:
    using Pairs = QList<QPair<int, QString>>; // (local id, cloud id)
    // What becomes of one contact's category list.
    using Change = std::function<QStringList(const QStringList&)>;
    // errCode 0: every contact changed; else how many did not, with the last reason.
    using Done = std::function<void(int errCode, const QString& message, int failed)>;

    explicit MembershipWriter(QObject* parent = nullptr, const WriteTiming& timing = {});

    // LabelMembers: adds the contacts to (or removes them from) the label at labelPath.
    void changeMembers(const CloudProvider& provider, const QString& token, int accountId, const QString& labelPath,
                       bool add, const Pairs& contacts, Done done);
    // ContactCategories: each contact's category list, made from its stored
    // one (or the service's copy when that is newer) by `change`.
    void changeCategories(const CloudProvider& provider, const QString& token, int accountId, const Pairs& contacts,
                          Change change, Done done);

    // The categories a contact has here: its labels' names and, for a favourite, favourites.
    static QStringList storedCategories(int contactId, const QString& favourites);

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;

    void sendMembers(const RunPtr& run);
    void readBack(const RunPtr& run);
    void sendCategories(const RunPtr& run, const QJsonObject& fresh = QJsonObject());
    void onCategories(const RunPtr& run, QNetworkReply* reply);
    void onFresh(const RunPtr& run, QNetworkReply* reply);
    // The current contact could not be changed: noted, and the next one goes.
    void failCurrent(const RunPtr& run, QNetworkReply* reply, const QByteArray& body);
    void store(const RunPtr& run, const QJsonArray& contacts);
    void end(const RunPtr& run);

    LazyNetworkAccess m_manager;
    ContactParser m_parser;
    WriteTiming m_timing;
};
