#pragma once

#include "CloudProvider.h"

// Microsoft Graph: contacts by Base64 id, JSON batches of up to 20 requests,
// categories kept locally as labels, delta links that carry the sync state.
class PEOPLINK_EXPORT GraphProvider final : public CloudProvider
{
public:
    int type() const override;
    QString emailProviderName() const override;
    QString apiBase() const override;
    const Limits& limits() const override;

    QString clientId() const override;
    QString clientSecret() const override;
    QString authUrl() const override;
    QString tokenUrl() const override;
    QString consentAddress(const QString& state, bool consent) const override;

    QString cloudIdOf(const QJsonObject& contact) const override;
    QString pathId(const QString& cloudId) const override;
    QJsonObject contactBody(const QJsonObject& contact) const override;
    QJsonObject updateBody(const QJsonObject& contact, const QJsonObject& sent) const override;
    // A Graph contact holds one home, one business and one other address.
    QStringList valuesLeftOut(const QJsonObject& merged) const override;

    QString createContactUrl() const override;
    Request updateContactRequest(const QString& pathId, const QString& action, QJsonObject body,
                                 const QString& etag) const override;
    QString deleteContactUrl(const QString& pathId) const override;

    QJsonObject importBody(const ContactRecord& record, int* valuesLeftOut = nullptr) const override;
    void addToLabel(QJsonObject& body, const QString& labelId, const QString& labelName) const override;
    Request createBatchRequest(const QList<QJsonObject>& bodies) const override;
    QList<Created> readCreateBatch(const QJsonObject& answer, int count) const override;

    Request deleteBatchRequest(const Pairs& batch) const override;
    bool batchFailsWhole() const override;
    bool throttlesInsideUpdateBatch() const override;
    Deleted readDeleteBatch(const QByteArray& answer, const Pairs& batch) const override;

    QString updateBatchUrl() const override;
    QByteArray updateBatchBody(const QList<QJsonObject>& entries, InFlight* sent) const override;
    QList<Updated> readUpdateBatch(const QJsonObject& answer, const InFlight& sent) const override;

    bool photoFromStoredAddress() const override;
    QString photoUrl(const QString& cloudId) const override;
    bool missingPhotoIsNotFound() const override;
    PhotoUpload photoUpload(const QString& resourceName, const QByteArray& bytes, const QString& mime) const override;

    PassNames contactPassNames() const override;
    PageRequest contactsPageRequest(const SyncCursor& cursor) const override;
    bool readContactsPage(const QJsonObject& body, Page* page, QString* refusal, QString* failure) const override;
    SyncCursor nextPageCursor(const SyncCursor& cursor, const QString& next) const override;
    bool isExpiredSyncState(int httpStatus, const QByteArray& body, const SyncCursor& cursor) const override;
    QString progressLine(int totalItems, int processed) const override;
    PageCommit pageCommit() const override;
    bool saveContactsPage(ContactStore& store, int accountId, const QJsonArray& items,
                          QSqlDatabase db) const override;

    bool keepsLabelsInCloud() const override;
    QString favouritesLabel() const override;
    MembershipWrite membershipWrite() const override;
    QString contactUrl(const QString& pathId) const override;
    QStringList categoriesOf(const QJsonObject& contact) const override;
    Request categoriesRequest(const QString& pathId, const QStringList& categories, const QString& etag) const override;
    bool hasLabelPass() const override;

    // Whether a link from an answer (or a stored delta link) may be followed
    // with the token: the scheme, host and port of the configured base.
    static bool isServiceLink(const QString& link);

private:
    // One response of a batch update: what it says of the contact sent as entry.
    Updated readUpdated(const QString& id, const QJsonObject& response, const QPair<QString, QString>& entry,
                        int status) const;

    CloudContact localCopy(const QJsonObject& contact) const override;
};
