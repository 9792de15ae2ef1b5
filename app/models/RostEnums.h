#pragma once

#include "ActionReturn.h"
#include "CloudType.h"

#include <QObject>

// Enumerations shared by the native models and the QML. The numbers also
// travel to the engine as plain integers, so they must never change.
class RostEnums
{
    Q_GADGET

public:
    enum class SortOption {
        SortByFirstName = 0,
        SortByLastName = 1,
        SortByCompany = 2,
        SortByHomeCity = 3,
        SortByWorkCity = 4,
        SortByRecentlyAdded = 5,
        SortByName = 6,
        SortByDeletedDate = 7,
    };
    Q_ENUM(SortOption)

    enum class ContactsListMode {
        Favorites = 0,
        AllContacts = 1,
        MergeAndRevise = 2,
        DeletedContacts = 3,
        LabelFiltered = 4,
        SearchResults = 5,
    };
    Q_ENUM(ContactsListMode)

    enum class OUT_PLATFORM {
        PLATFORM_BASE = 1,
        PLATFORM_GOOGLE = 2,
        PLATFORM_OUTLOOK = 3,
        PLATFORM_shutterfly = 4,
        PLATFORM_YAHOO = 5,
        PLATFORM_APPLE = 6,
    };
    Q_ENUM(OUT_PLATFORM)

    enum class FILE_TYPE {
        FILE_TYPE_CSV = 1,
        FILE_TYPE_VCARD = 2,
        FILE_TYPE_XLSX = 3,
    };
    Q_ENUM(FILE_TYPE)

    // Declared in this order on purpose: OUTLOOK keeps the value accounts store.
    // The two account values are the engine's; no account carries the others.
    enum class CLOUD_TYPE_ID {
        GOOGLE_DRIVE = Cloud::Google,
        OUTLOOK = Cloud::Microsoft,
        DROPBOX = 2,
        ONEDRIVE = 3,
        BOX = 4,
        GOOGLE_PHOTOS = 5,
        AWS_S3 = 6,
    };
    Q_ENUM(CLOUD_TYPE_ID)

    // Every code the engine can report with onAuthorizedError: the engine's own values.
    enum class ACTION_RETURN {
        ACTION_GET_ALL_CONTACTS = ::ACTION_GET_ALL_CONTACTS,
        ACTION_GET_UPDATE_CONTACTS = ::ACTION_GET_UPDATE_CONTACTS,
        ACTION_MANAGE_LABEL = ::ACTION_MANAGE_LABEL,
        ACTION_MANAGE_FAVORITE = ::ACTION_MANAGE_FAVORITE,
        ACTION_SYNC_DATA = ::ACTION_SYNC_DATA,
        ACTION_CONTACT_PHOTO = ::ACTION_CONTACT_PHOTO,
        ACTION_UPDATE_CONTACT = ::ACTION_UPDATE_CONTACT,
        ACTION_DELETE_CONTACTS = ::ACTION_DELETE_CONTACTS,
        ACTION_MERGE_CONTACTS = ::ACTION_MERGE_CONTACTS,
        ACTION_IMPORT_CONTACTS = ::ACTION_IMPORT_CONTACTS,
        ACTION_RESTORE_CONTACTS = ::ACTION_RESTORE_CONTACTS,
    };
    Q_ENUM(ACTION_RETURN)
};
