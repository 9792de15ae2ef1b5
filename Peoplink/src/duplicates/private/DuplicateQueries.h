#pragma once

// SQL texts of the fifteen duplicate and problem scans and of the merge load.
//
// Bound parameters: :account_id (the scanned account), :exclude_ids (JSON array
// of the contact ids that sit in identical-contact groups), :allowed (JSON array
// of accepted prefixes or suffixes), :ids (JSON array of contact ids).
// Text placeholders, filled only from the program's own column lists:
// %2 the grouping list of the name scan (also in scans 3 and 4: their name test),
// %4 the name scan's "some compared part is present" test.
namespace DuplicateQueries {

extern const char kDuplicateNameListSql[];
extern const char kDuplicateNameCountSql[];
extern const char kDuplicateContactListSql[];
extern const char kDuplicateContactCountSql[];
extern const char kDuplicateContactIdsSql[];
extern const char kIncompleteNameListSql[];
extern const char kIncompleteNameCountSql[];
extern const char kBlankNameListSql[];
extern const char kBlankNameCountSql[];
extern const char kInvalidPhoneOrEmailListSql[];
extern const char kInvalidPhoneOrEmailCountSql[];
extern const char kDuplicatePhonesInContactListSql[];
extern const char kDuplicatePhonesInContactCountSql[];
extern const char kDuplicateEmailsInContactListSql[];
extern const char kDuplicateEmailsInContactCountSql[];
extern const char kDuplicateAddressesInContactListSql[];
extern const char kDuplicateAddressesInContactCountSql[];
extern const char kDuplicatePhonesAcrossContactsListSql[];
extern const char kDuplicatePhonesAcrossContactsCountSql[];
extern const char kDuplicateEmailsAcrossContactsListSql[];
extern const char kDuplicateEmailsAcrossContactsCountSql[];
extern const char kUnusualPrefixListSql[];
extern const char kUnusualPrefixCountSql[];
extern const char kUnusualSuffixListSql[];
extern const char kUnusualSuffixCountSql[];
extern const char kBlankSpaceInFirstNameListSql[];
extern const char kBlankSpaceInFirstNameCountSql[];
extern const char kCompanyNoJobTitleListSql[];
extern const char kCompanyNoJobTitleCountSql[];
extern const char kEmptyNotesListSql[];
extern const char kEmptyNotesCountSql[];

extern const char kIgnoreContactSql[];
extern const char kDeleteAllIgnoredSql[];
extern const char kMergeLoadSql[];

} // namespace DuplicateQueries
