/*
 * Declares the Google implementation of the CloudProvider interface. Its methods are const or
 * static and it adds no data members, so account data, cursors and batch bookkeeping all come in
 * through parameters. Methods that build a request pair with ones that read its answer, and the
 * caller carries the values that link the two.
 */
#pragma once

#include "CloudProvider.h"

// The People API: persons named "people/<id>", batch calls of up to 200
// persons, contact groups as labels, sync tokens that page with the pass.
class PEOPLINK_EXPORT GoogleProvider final : public CloudProvider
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
    // Empty when the id has an unexpected form. The methods with a pathId parameter take this
    // result and join it as it is.
    QString pathId(const QString& cloudId) const override;
    QJsonObject contactBody(const QJsonObject& contact) const override;
    QJsonObject updateBody(const QJsonObject& contact, const QJsonObject& sent) const override;

    QString createContactUrl() const override;
    // Writes exactly the top-level members of body, so leave out what must not change.
    Request updateContactRequest(const QString& pathId, const QString& action, QJsonObject body,
                                 const QString& etag) const override;
    QString deleteContactUrl(const QString& pathId) const override;

    // valuesLeftOut may be null; otherwise it is set to 0. An empty object means the record has
    // nothing worth creating.
    QJsonObject importBody(const ContactRecord& record, int* valuesLeftOut = nullptr) const override;
    void addToLabel(QJsonObject& body, const QString& labelId, const QString& labelName) const override;
    Request createBatchRequest(const QList<QJsonObject>& bodies) const override;
    // count is the number of bodies sent. The list has exactly that many entries, in the order
    // sent.
    QList<Created> readCreateBatch(const QJsonObject& answer, int count) const override;

    Request deleteBatchRequest(const Pairs& batch) const override;
    bool batchFailsWhole() const override;
    bool throttlesInsideUpdateBatch() const override;
    // Call only after the request has succeeded: the whole batch is reported as confirmed.
    Deleted readDeleteBatch(const QByteArray& answer, const Pairs& batch) const override;

    QString updateBatchUrl() const override;
    // sent must not be null. It gains one entry for each resource name and has to be handed to
    // readUpdateBatch with the answer.
    QByteArray updateBatchBody(const QList<QJsonObject>& entries, InFlight* sent) const override;
    // Can return fewer entries than were sent, as a contact without a person in the answer is left
    // out.
    QList<Updated> readUpdateBatch(const QJsonObject& answer, const InFlight& sent) const override;
    // What a batch update writes and what it reads back. Memberships are
    // written so the labels of the merged-away contacts stay with the kept one.
    static QString updateMask();
    // Also used by updateBatchBody for the persons a batch update returns.
    static QString readMask();

    bool photoFromStoredAddress() const override;
    QString photoUrl(const QString& cloudId) const override;
    bool missingPhotoIsNotFound() const override;
    PhotoUpload photoUpload(const QString& resourceName, const QByteArray& bytes, const QString& mime) const override;

    PassNames contactPassNames() const override;
    PageRequest contactsPageRequest(const SyncCursor& cursor) const override;
    // Returns true in every case and leaves refusal and failure untouched.
    bool readContactsPage(const QJsonObject& body, Page* page, QString* refusal, QString* failure) const override;
    SyncCursor nextPageCursor(const SyncCursor& cursor, const QString& next) const override;
    bool isExpiredSyncState(int httpStatus, const QByteArray& body, const SyncCursor& cursor) const override;
    QString progressLine(int totalItems, int processed) const override;
    PageCommit pageCommit() const override;
    bool saveContactsPage(ContactStore& store, int accountId, const QJsonArray& items,
                          QSqlDatabase db) const override;

    bool keepsLabelsInCloud() const override;
    bool hasLabelPass() const override;
    PageRequest labelsPageRequest(const SyncCursor& cursor) const override;
    LabelsPage readLabelsPage(const QJsonObject& body) const override;
    QString favouritesLabel() const override;
    QString labelPath(const QString& labelId) const override;
    Request membersModifyRequest(const QString& labelPath, const QStringList& cloudIds, bool add) const override;
    MembershipWrite membershipWrite() const override;
    Request readContactsRequest(const QStringList& cloudIds) const override;
    // May hold fewer persons than were asked for, so match them by resource name.
    QJsonArray readContactsAnswer(const QJsonObject& answer) const override;
    Request labelRequest(const QString& verb, const QString& labelPath, const QString& name,
                         const QString& etag) const override;
    // id must not be null and is set even when the result is empty, which means the group is not
    // kept as a label.
    QJsonObject labelFromAnswer(const QJsonObject& answer, QString* id) const override;

    CloudContact localCopy(const QJsonObject& contact) const override;
};
