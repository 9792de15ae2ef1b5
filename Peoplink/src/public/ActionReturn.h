#pragma once

// Which operation asked for an account's token; carried by onAuthorizedError so
// the user interface can sign the account in again and then resume that operation.
enum ACTION_RETURN {
    ACTION_GET_ALL_CONTACTS = 1,
    ACTION_GET_UPDATE_CONTACTS = 2,
    ACTION_MANAGE_LABEL = 3,
    ACTION_MANAGE_FAVORITE = 4,
    ACTION_SYNC_DATA = 5,
    ACTION_CONTACT_PHOTO = 6,
    ACTION_UPDATE_CONTACT = 7,
    ACTION_DELETE_CONTACTS = 8,
    ACTION_MERGE_CONTACTS = 9,
    ACTION_IMPORT_CONTACTS = 10,
    ACTION_RESTORE_CONTACTS = 11,
};
