#pragma once

#include "AvatarDownloader.h"
#include "DeleteContact.h"
#include "UploadContact.h"
#include "WCloudServer.h"

// Reaches the facade's write workers and helpers (a friend of the facade in
// test builds).
class WritesTestAccess
{
public:
    static UploadContact* upload(WCloudServer* s) { return &s->m_uploadContact; }
    static DeleteContact* deletion(WCloudServer* s) { return &s->m_deleteContact; }
    // Whether the photo run that follows a pass is still going.
    static bool photosRunning(WCloudServer* s) { return s->m_avatarDownloader && s->m_avatarDownloader->isRunning(); }
    static void strip(QJsonObject& object, bool alsoEmptyStrings)
    {
        WCloudServer::stripEmptyJsonMembers(object, alsoEmptyStrings);
    }
    static QList<QPair<int, QString>> cloudIds(WCloudServer* s, const QString& ids, int accountId)
    {
        return s->cloudIdsForContacts(ids, accountId);
    }
};
