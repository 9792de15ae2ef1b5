/*
 * Supplies the SQLite texts for contact scans 1 to 15, a listing and a count for each, plus
 * statements that record ignored contacts and load records for a merge. Each scan binds
 * :account_id, skips deleted contacts and skips those that IgnoredContacts names under the scan's
 * own number. Scans 1, 3 and 4 are templates: their %2 and %4 must be replaced with SQL text
 * before the statement is prepared, with the same text for listing and count. Scans 1, 9 and 10
 * also bind :exclude_ids, a JSON array of contact ids. Shared pieces are macros joined by adjacent
 * string literals and undefined after their last use.
 */
#include "DuplicateQueries.h"

// The group listings first narrow the account to the contacts that can be in a
// group (a window count over the compared key, or the values held by several
// contacts) and look up only their lists, through the contact_id indexes.
// Aggregating every contact's lists first costs several times the whole scan on
// a large account, and joins to materialised aggregates turn quadratic when the
// planner has no statistics.

namespace DuplicateQueries {

// The tests of an invalid phone number and of an invalid e-mail address.
#define INVALID_PHONE(p)                                                                                     \
    p ".phone_number IS NOT NULL AND " p ".phone_number != '' AND ("                                          \
    "LENGTH(TRIM(REPLACE(" p ".phone_number, ' ', ''))) < 7 OR LENGTH(TRIM(REPLACE(" p ".phone_number, ' ', ''))) > 20 " \
    "OR " p ".phone_number LIKE '+00%' OR " p ".phone_number GLOB '*[A-Za-z]*' OR " p ".phone_number GLOB '*[!@#$%&]*')"
#define INVALID_EMAIL(e)                                                                                     \
    e ".email IS NOT NULL AND " e ".email != '' AND ("                                                        \
    e ".email NOT LIKE '%@%' OR (LENGTH(" e ".email) - LENGTH(REPLACE(" e ".email, '@', ''))) != 1 "          \
    /* One character before the "@" is a valid local part (x@example.com). */                               \
    "OR INSTR(" e ".email, '@') < 2 OR LENGTH(" e ".email) - INSTR(" e ".email, '@') < 3 "                    \
    "OR " e ".email LIKE '@%' OR " e ".email LIKE '%@' OR " e ".email GLOB '*[!#$%* &]*' "                    \
    "OR INSTR(SUBSTR(" e ".email, INSTR(" e ".email, '@') + 1), '.') = 0)"

// A contact's lists as JSON arrays, looked up through the contact_id indexes
// (an aggregate over no rows gives "[]").
#define PHONES_OF_C(fields)                                                                                  \
    "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('phone_number', p.phone_number" fields ")) FROM PhoneNumbers p "      \
    "WHERE p.contact_id = c.id)"
// fields is a string literal that starts with its own comma and adds name and value pairs, such as
// ", 'type', e.type"; it may use the inner alias e. The subquery refers to the outer alias c, so
// the surrounding statement must have a c.id. Its result is nested with json() when it goes into a
// record, as otherwise it could end up there as one quoted string instead of an array.
#define EMAILS_OF_C(fields)                                                                                  \
    "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('email', e.email" fields ")) FROM Emails e WHERE e.contact_id = c.id)"
// Takes no fields, so the type is always part of the text. The identical-contact count uses this
// macro as well: it ignores the types of e-mails and phone numbers, but not those of postal
// addresses. A NULL column becomes a JSON null and an empty one "", which makes two addresses
// differ when the texts are compared.
#define ADDRESSES_OF_C                                                                                       \
    "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('street', a.street,'city', a.city,'state', a.state,"                  \
    "'postal_code', a.postal_code,'country', a.country,'type', a.type)) FROM Addresses a WHERE a.contact_id = c.id)"

// 1: same compared name parts.
const char kDuplicateNameListSql[] =
    "WITH Candidates AS (SELECT id FROM (SELECT c.id, COUNT(*) OVER (PARTITION BY %2) AS group_size "
    "FROM Contact c LEFT JOIN IgnoredContacts ic ON c.id = ic.contact_id AND ic.query_type = 1 "
    "WHERE c.is_deleted = 0 AND c.account_id = :account_id AND ic.contact_id IS NULL AND (%4) "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids))) WHERE group_size > 1) "
    "SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, "
    "JSON_GROUP_ARRAY(JSON_OBJECT('id', c.id, 'account_id', c.account_id, 'first_name', c.first_name, "
    "'last_name', c.last_name, 'middle_name', c.middle_name, 'display_name', c.display_name, 'nickname', c.nickname, "
    "'organization', c.organization, 'job_title', c.job_title, 'birthday', c.birthday, 'notes', c.notes, "
    "'home_url', c.home_url, 'phone_numbers', json(" PHONES_OF_C(", 'type', p.type") "), "
    "'emails', json(" EMAILS_OF_C(", 'type', e.type") "))) AS records_json "
    "FROM Contact c WHERE c.id IN (SELECT id FROM Candidates) GROUP BY %2 HAVING COUNT(*) > 1;";

// Counts groups, not contacts: one group of three and one of two give 2. The inner SELECT yields
// one row per value of %2 held more than once, which is what the listing returns as rows, provided
// that %2, %4 and :exclude_ids are the same in both. An :exclude_ids of "[]" leaves nobody out.
const char kDuplicateNameCountSql[] =
    "select count(*) as records_count from (SELECT id FROM Contact c WHERE c.is_deleted=0 and account_id=:account_id "
    "and id NOT IN (SELECT contact_id FROM IgnoredContacts where query_type=1) AND (%4) "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) GROUP BY %2 HAVING COUNT(*) > 1);";

// 2: identical contacts. Candidates share the scalar key; only they get their
// lists aggregated, which completes the key.
#define IDENTICAL_SCALAR_KEY                                                                                 \
    "COALESCE(c.first_name,''), COALESCE(c.last_name,''), COALESCE(c.middle_name,''), "                      \
    "COALESCE(c.display_name,''), COALESCE(c.nickname,''), COALESCE(c.organization,''), "                    \
    "COALESCE(c.job_title,''), c.birthday,COALESCE(c.notes,''), COALESCE(c.home_url,'')"

// The window count keeps each contact's id, which a GROUP BY would fold away, and the outer SELECT
// is needed because WHERE cannot test a window result at its own level. No group is lost by
// narrowing on the scalar key, since contacts equal in the full key are equal in this part of it.
// birthday has no COALESCE: two NULLs fall together, NULL and '' do not. The query_type test
// belongs in the ON clause, so a contact ignored for another scan still joins to NULL and stays.
// Contacts with neither first nor last name are left out.
#define IDENTICAL_CANDIDATES                                                                                 \
    "Candidates AS (SELECT id FROM (SELECT c.id, COUNT(*) OVER (PARTITION BY " IDENTICAL_SCALAR_KEY          \
    ") AS group_size FROM Contact c LEFT JOIN IgnoredContacts ic ON c.id = ic.contact_id AND ic.query_type = 2 " \
    "WHERE c.is_deleted = 0 AND c.account_id = :account_id and ic.contact_id IS NULL AND "                   \
    "((first_name IS NOT NULL AND first_name != '') OR (last_name IS NOT NULL AND last_name != ''))) "       \
    "WHERE group_size > 1)"

// The candidates with their lists as the listing compares them.
#define IDENTICAL_LISTED                                                                                     \
    "WITH " IDENTICAL_CANDIDATES ", "                                                                        \
    "Listed AS (SELECT c.*, " EMAILS_OF_C(",'type', e.type") " AS emails_json, "                               \
    PHONES_OF_C(",'type', p.type") " AS phones_json, " ADDRESSES_OF_C " AS addresses_json "                    \
    "FROM Contact c WHERE c.id IN (SELECT id FROM Candidates)) "
// Completes the key with the three list texts. If A, B and C share the scalar key, A and B have
// equal lists and C has one more e-mail, the result is a single group of A and B. The lists are
// compared as text, so entries must agree in order as well as in content. Listed takes the alias c
// because the scalar key is written with it. The text ends the statement, so nothing can be
// appended after it.
#define IDENTICAL_GROUPS                                                                                     \
    "FROM Listed c GROUP BY " IDENTICAL_SCALAR_KEY ", COALESCE(c.emails_json, '[]'), COALESCE(c.phones_json, '[]'), " \
    "COALESCE(c.addresses_json, '[]') HAVING COUNT(*) > 1;"

// One row per group. duplicate_ids is a comma-separated text such as "12,57", and records_json
// holds the same contacts as a JSON array. The name columns outside the aggregates come from one
// member of the group; the members agree on them except that one may have NULL where another has
// ''. In the records NULL texts become '', while birthday stays null. json() turns the stored list
// texts back into arrays inside each record.
const char kDuplicateContactListSql[] =
    IDENTICAL_LISTED
    "SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, "
    "JSON_GROUP_ARRAY(JSON_OBJECT('id', c.id, 'account_id', c.account_id, 'first_name', COALESCE(c.first_name,''), "
    "'last_name', COALESCE(c.last_name,''), 'middle_name', COALESCE(c.middle_name,''), "
    "'display_name', COALESCE(c.display_name,''), 'nickname', COALESCE(c.nickname,''), "
    "'organization', COALESCE(c.organization,''), 'job_title', COALESCE(c.job_title,''), 'birthday', c.birthday, "
    "'notes', COALESCE(c.notes,''), 'home_url', COALESCE(c.home_url,''), "
    "'phone_numbers', json(COALESCE(c.phones_json, '[]')), 'emails', json(COALESCE(c.emails_json, '[]')), "
    "'addresses', json(COALESCE(c.addresses_json, '[]')))) AS records_json " IDENTICAL_GROUPS;

// The listing's groups, their ids only: what the other scans leave out. The
// member records cost most of the listing.
const char kDuplicateContactIdsSql[] = IDENTICAL_LISTED "SELECT GROUP_CONCAT(c.id) AS duplicate_ids " IDENTICAL_GROUPS;

#undef IDENTICAL_GROUPS
#undef IDENTICAL_LISTED

// The count compares the plain addresses and numbers, without their types.
const char kDuplicateContactCountSql[] =
    "WITH " IDENTICAL_CANDIDATES ", "
    "Listed AS (SELECT c.*, (SELECT JSON_GROUP_ARRAY(email) FROM Emails e WHERE e.contact_id = c.id) AS emails_json, "
    "(SELECT JSON_GROUP_ARRAY(phone_number) FROM PhoneNumbers p WHERE p.contact_id = c.id) AS phones_json, "
    ADDRESSES_OF_C " AS addresses_json FROM Contact c WHERE c.id IN (SELECT id FROM Candidates)) "
    "SELECT COUNT(*) AS records_count FROM (SELECT 1 FROM Listed c "
    "GROUP BY " IDENTICAL_SCALAR_KEY ", COALESCE(c.emails_json, '[]'), COALESCE(c.phones_json, '[]'), "
    "COALESCE(c.addresses_json, '[]') HAVING COUNT(*) > 1) AS grouped_duplicates;";

#undef IDENTICAL_CANDIDATES
#undef IDENTICAL_SCALAR_KEY

// 3: first or last name missing, some name part present.
const char kIncompleteNameListSql[] =
    "SELECT DISTINCT c.* FROM Contact c LEFT JOIN IgnoredContacts ic ON c.id = ic.contact_id AND ic.query_type = 3 "
    "WHERE c.is_deleted = 0 AND c.account_id = :account_id AND ic.contact_id IS NULL AND NOT ("
    "(first_name IS NULL OR first_name == '') and (last_name IS NULL OR last_name == '') and "
    "(middle_name IS NULL OR middle_name == '') and (prefix IS NULL OR prefix == '') and "
    "(suffix IS NULL OR suffix == '')) AND (%2)";

// Uses the listing's conditions, so the number equals its rows when both get the same %2. The NOT
// block removes contacts whose five name parts are all empty; a contact with only a middle name
// passes it and is then judged by %2. Each part is tested for NULL and for '' because a comparison
// with NULL is neither true nor false, and the NOT would then drop the contact. display_name is
// not one of the five parts.
const char kIncompleteNameCountSql[] =
    "SELECT COUNT(DISTINCT c.id) AS records_count FROM Contact c LEFT JOIN IgnoredContacts ic "
    "ON c.id = ic.contact_id AND ic.query_type = 3 "
    "WHERE c.is_deleted = 0 AND c.account_id = :account_id AND ic.contact_id IS NULL AND NOT ("
    "(first_name IS NULL OR first_name == '') and (last_name IS NULL OR last_name == '') and "
    "(middle_name IS NULL OR middle_name == '') and (prefix IS NULL OR prefix == '') and "
    "(suffix IS NULL OR suffix == '')) AND (%2)";

// 4: no name part at all.
const char kBlankNameListSql[] =
    "SELECT * FROM Contact WHERE account_id=:account_id and is_deleted = 0 and id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts where query_type=4) and (%2)";

// %2 carries the name test itself; without it this would count the account's contacts that are not
// ignored. The listing has no alias for Contact while this count calls it c, so a text meant for
// both must use bare column names: c.first_name would fail in the listing. The NOT IN relies on
// contact_id never being NULL in IgnoredContacts, since a single NULL among the selected rows
// would keep the test from being true for any contact.
const char kBlankNameCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE account_id=:account_id and c.is_deleted = 0 and c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts where query_type=4) and (%2)";

// 5: invalid phone numbers or e-mail addresses. Each contact's entries are
// tested through the contact_id indexes, once per contact: no pass over every
// entry of every account, and no temporary tables that outgrow the cache on a
// large account. An empty list instead of a null entry.
const char kInvalidPhoneOrEmailListSql[] =
    "WITH Checked AS (SELECT c.*, "
    "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('email', email, 'type', type)) FROM (SELECT DISTINCT e.email, e.type "
    "FROM Emails e WHERE e.contact_id = c.id AND " INVALID_EMAIL("e") ")) AS emails, "
    "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('phone_numbers', phone_number, 'type', type)) FROM (SELECT DISTINCT "
    "p.phone_number, p.type FROM PhoneNumbers p WHERE p.contact_id = c.id AND " INVALID_PHONE("p") ")) AS phone_numbers "
    "FROM Contact c WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 5)) "
    "SELECT * FROM Checked WHERE emails != '[]' OR phone_numbers != '[]' ORDER BY id;";

// Counts contacts, not entries: one with two bad numbers and a bad e-mail adds 1. EXISTS can stop
// at the first bad entry, and it is true in just the cases where the listing's arrays are not
// "[]". The phone test measures the length without spaces, so "123 456" has 6 characters and is
// invalid, while "123 4567" has 7 and passes. Hyphens and brackets do count towards the length.
// The limits of 7 and 20 are themselves valid.
const char kInvalidPhoneOrEmailCountSql[] =
    "SELECT COUNT(*) AS records_count FROM Contact c WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 5) "
    "AND (EXISTS (SELECT 1 FROM Emails e WHERE e.contact_id = c.id AND " INVALID_EMAIL("e") ") "
    "OR EXISTS (SELECT 1 FROM PhoneNumbers p WHERE p.contact_id = c.id AND " INVALID_PHONE("p") "));";

#undef INVALID_EMAIL
#undef INVALID_PHONE

// 6, 7, 8: a value repeated inside one contact; one row per contact and value.
const char kDuplicatePhonesInContactListSql[] =
    "SELECT c.* FROM Contact c LEFT JOIN PhoneNumbers p ON c.id = p.contact_id WHERE c.is_deleted=0 and "
    "c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts where query_type=6) and "
    "p.phone_number IS NOT NULL GROUP BY c.id, p.phone_number HAVING COUNT(p.phone_number) > 1 "
    "ORDER BY c.id, p.phone_number;";

// The counts group the (contact, value) pairs alone: sorting whole contact rows
// costs several times as much.
const char kDuplicatePhonesInContactCountSql[] =
    "SELECT COUNT(*) AS records_count FROM (SELECT 1 FROM Contact c JOIN PhoneNumbers p ON c.id = p.contact_id "
    "WHERE c.is_deleted=0 and c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts "
    "where query_type=6) and p.phone_number IS NOT NULL GROUP BY c.id, p.phone_number HAVING COUNT(*) > 1);";

// A contact with two different repeated addresses comes back twice: for a, a, b, b, c there is one
// row for a and one for b. The row holds contact columns only, not the repeated address. c.* is
// well defined here because each group belongs to a single c.id. Contacts without e-mails survive
// the LEFT JOIN as a NULL row, which the IS NOT NULL test then removes. An empty text is not NULL,
// so two empty entries form a group too.
const char kDuplicateEmailsInContactListSql[] =
    "SELECT c.* FROM Contact c LEFT JOIN Emails e ON c.id = e.contact_id WHERE c.is_deleted=0 and "
    "c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts where query_type=7) and "
    "e.email IS NOT NULL GROUP BY c.id, e.email HAVING COUNT(e.email) > 1 ORDER BY c.id,e.email;";

// Counts pairs of contact and address, so the contact with a, a, b, b, c adds 2, as many as its
// rows in the listing. The inner join loses nothing against the listing's LEFT JOIN, because rows
// without an address are filtered out there anyway.
const char kDuplicateEmailsInContactCountSql[] =
    "SELECT COUNT(*) AS records_count FROM (SELECT 1 FROM Contact c JOIN Emails e ON c.id = e.contact_id "
    "WHERE c.is_deleted=0 and c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts "
    "where query_type=7) and e.email IS NOT NULL GROUP BY c.id, e.email HAVING COUNT(*) > 1);";

// Two addresses are the same when street, country, city, postal code and state all agree. The type
// is not compared, so one address stored under two types is a repeat. Only a NULL street takes an
// entry out; NULLs in the other four parts fall into the same group, since GROUP BY treats them as
// equal.
const char kDuplicateAddressesInContactListSql[] =
    "SELECT c.* FROM Contact c LEFT JOIN Addresses a ON c.id = a.contact_id WHERE c.is_deleted=0 and "
    "c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts where query_type=8) and "
    "a.street IS NOT NULL GROUP BY c.id, a.street,a.country,a.city,a.postal_code,a.state HAVING COUNT(c.id) > 1 "
    "ORDER BY c.id";

// Must group by the same five address parts as the listing: a part added to only one of them would
// make the number and the rows disagree. A contact with one address stored three times adds 1,
// since each group counts once however large it is.
const char kDuplicateAddressesInContactCountSql[] =
    "SELECT COUNT(*) AS records_count FROM (SELECT 1 FROM Contact c JOIN Addresses a ON c.id = a.contact_id "
    "WHERE c.is_deleted=0 and c.account_id=:account_id and c.id NOT IN (SELECT contact_id FROM IgnoredContacts "
    "where query_type=8) and a.street IS NOT NULL GROUP BY c.id, a.street,a.country,a.city,a.postal_code,a.state "
    "HAVING COUNT(*) > 1);";

// 9, 10: a value shared by several contacts. Owners holds each (value, contact)
// pair once, so a contact holding the value twice is no group by itself; empty
// values are not shared values.
#define SHARED_VALUE_RECORDS_JSON                                                                              \
    "JSON_GROUP_ARRAY(JSON_OBJECT('id', c.id, 'account_id', c.account_id, 'first_name', c.first_name, "           \
    "'last_name', c.last_name, 'middle_name', c.middle_name, 'display_name', c.display_name, 'nickname', "        \
    "c.nickname, 'organization', c.organization, 'job_title', c.job_title, 'birthday', c.birthday, 'notes', "    \
    "c.notes, 'home_url', c.home_url, "                                                                          \
    "'phone_numbers', json(" PHONES_OF_C(", 'type', p.type, 'is_primary', p.is_primary") "), "                    \
    "'emails', json(" EMAILS_OF_C(", 'type', e.type, 'is_primary', e.is_primary") "))) AS records_json "

// CROSS JOIN keeps the members as the outer loop: contacts are then looked up by id.
const char kDuplicatePhonesAcrossContactsListSql[] =
    "WITH Owners AS (SELECT DISTINCT pn.phone_number, c.id AS contact_id FROM Contact c "
    "JOIN PhoneNumbers pn ON c.id = pn.contact_id WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 9) "
    "AND pn.phone_number IS NOT NULL AND pn.phone_number != ''), "
    "Members AS (SELECT phone_number, contact_id FROM Owners WHERE phone_number IN (SELECT phone_number FROM Owners "
    "GROUP BY phone_number HAVING COUNT(DISTINCT contact_id) > 1)) "
    "SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, "
    "m.phone_number, " SHARED_VALUE_RECORDS_JSON
    "FROM Members m CROSS JOIN Contact c ON c.id = m.contact_id GROUP BY m.phone_number;";

// Counts shared numbers, not contacts: a number held by three contacts adds 1. COUNT(DISTINCT
// c.id) does the work of the listing's Owners step, so a contact holding a number twice does not
// make it shared. The result column is total_duplicates, while the other counts name theirs
// records_count, which matters to a reader that looks it up by name.
const char kDuplicatePhonesAcrossContactsCountSql[] =
    "SELECT COUNT(*) AS total_duplicates FROM (SELECT pn.phone_number FROM Contact c "
    "JOIN PhoneNumbers pn ON c.id = pn.contact_id WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 9) "
    "AND pn.phone_number IS NOT NULL AND pn.phone_number != '' "
    "GROUP BY pn.phone_number HAVING COUNT(DISTINCT c.id) > 1) AS duplicate_contacts;";

// With x stored twice in contact 1, x in contact 2 and y in contact 3, Owners holds (x,1), (x,2),
// (y,3), Members keeps the first two, and one row comes back for x with both ids. A contact
// sharing two addresses appears in two rows. Excluded and ignored contacts are removed before the
// owners are counted, so an address shared only with such a contact is no group. The name columns
// come from one member, which SQLite chooses.
const char kDuplicateEmailsAcrossContactsListSql[] =
    "WITH Owners AS (SELECT DISTINCT em.email, c.id AS contact_id FROM Contact c "
    "JOIN Emails em ON c.id = em.contact_id WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 10) "
    "AND em.email IS NOT NULL AND em.email != ''), "
    "Members AS (SELECT email, contact_id FROM Owners WHERE email IN (SELECT email FROM Owners "
    "GROUP BY email HAVING COUNT(DISTINCT contact_id) > 1)) "
    "SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, "
    "m.email, " SHARED_VALUE_RECORDS_JSON
    "FROM Members m CROSS JOIN Contact c ON c.id = m.contact_id GROUP BY m.email;";

#undef SHARED_VALUE_RECORDS_JSON

// The inner query yields one row per address with at least two different owners, and the outer one
// counts those rows. It agrees with the listing only when :exclude_ids is the same for both, as an
// excluded contact can be the second owner that makes a group.
const char kDuplicateEmailsAcrossContactsCountSql[] =
    "WITH DuplicateEmails AS (SELECT em.email FROM Emails em JOIN Contact c ON c.id = em.contact_id "
    "WHERE c.is_deleted = 0 AND c.account_id = :account_id "
    "AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) "
    "AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 10) "
    "AND em.email IS NOT NULL AND em.email != '' "
    "GROUP BY em.email HAVING COUNT(DISTINCT c.id) > 1) SELECT COUNT(*) AS records_count FROM DuplicateEmails;";

// 11, 12: a prefix or suffix outside the accepted list. "Dr." and "dr" are "Dr":
// a trailing dot and letter case do not count.
const char kUnusualPrefixListSql[] =
    "SELECT * FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts WHERE query_type = 11) AND c.prefix IS NOT NULL AND c.prefix != '' "
    "AND lower(rtrim(c.prefix, '.')) NOT IN (SELECT lower(rtrim(value, '.')) FROM json_each(:allowed))";

// :allowed is a JSON array, and both sides of the comparison lose their trailing dots and letter
// case: "Dr." becomes "dr". Only dots at the very end go, so "Dr. " with a space after the dot
// stays unusual. With "[]" each non-empty prefix counts. A null inside the array would make NOT IN
// unknown for the prefixes that match no other entry, and they would go missing from the result.
const char kUnusualPrefixCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND "
    "c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 11) AND c.prefix IS NOT NULL AND "
    "c.prefix != '' AND lower(rtrim(c.prefix, '.')) NOT IN (SELECT lower(rtrim(value, '.')) FROM json_each(:allowed))";

// Works on suffix under number 12, so ignoring a contact for its prefix does not hide it here.
// Inner dots are kept: "M.D." is compared as "m.d" and is accepted for an entry "M.D", but not for
// "MD".
const char kUnusualSuffixListSql[] =
    "SELECT * FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts WHERE query_type = 12) AND c.suffix IS NOT NULL AND c.suffix != '' "
    "AND lower(rtrim(c.suffix, '.')) NOT IN (SELECT lower(rtrim(value, '.')) FROM json_each(:allowed))";

// Needs the same :allowed array as the listing. lower() folds ASCII letters only, so accented
// capitals must be spelled in the array as they are stored.
const char kUnusualSuffixCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND "
    "c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 12) AND c.suffix IS NOT NULL AND "
    "c.suffix != '' AND lower(rtrim(c.suffix, '.')) NOT IN (SELECT lower(rtrim(value, '.')) FROM json_each(:allowed))";

// 13, 14, 15: single-contact problems.
const char kBlankSpaceInFirstNameListSql[] =
    "SELECT * FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts WHERE query_type = 13) AND c.first_name LIKE '% %'";

// The pattern finds a space anywhere, at either end or between two words, so "Mary Ann" counts as
// well as "Mary ". A tab does not match. A NULL first name makes the LIKE unknown and the contact
// is left out.
const char kBlankSpaceInFirstNameCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND "
    "c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 13) AND c.first_name LIKE '% %'";

// The job title is tested for NULL and for '' because either can stand for a missing one; a title
// made of a single space counts as present. The organization must pass both tests the other way
// round.
const char kCompanyNoJobTitleListSql[] =
    "SELECT * FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts WHERE query_type = 14) AND c.organization IS NOT NULL AND "
    "c.organization != '' AND (c.job_title IS NULL OR c.job_title = '');";

// No join is involved, so each contact adds at most 1 and the number equals the listing's rows. A
// change to either text's conditions has to be made in both.
const char kCompanyNoJobTitleCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND "
    "c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 14) AND c.organization IS NOT NULL AND "
    "c.organization != '' AND (c.job_title IS NULL OR c.job_title = '');";

// Unlike the scans on prefix and organization, this one looks for what is absent, so NULL must be
// asked for by name: notes = '' alone would skip contacts whose notes were never set.
const char kEmptyNotesListSql[] =
    "SELECT * FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND c.id NOT IN "
    "(SELECT contact_id FROM IgnoredContacts WHERE query_type = 15) AND (c.notes IS NULL OR c.notes = '');";

// The brackets around the OR are needed: AND binds tighter, so without them contacts with empty
// notes would be counted from other accounts too, deleted and ignored ones included.
const char kEmptyNotesCountSql[] =
    "SELECT count(*) as records_count FROM Contact c WHERE c.is_deleted=0 and c.account_id = :account_id AND "
    "c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = 15) AND (c.notes IS NULL OR c.notes = '');";

#undef ADDRESSES_OF_C
#undef EMAILS_OF_C
#undef PHONES_OF_C

// Hides a contact from one scan only. :query_type must be the number that the scan's own text
// compares with, 1 to 15; a row with another number hides nothing in them. To hide a contact from
// two scans takes two rows.
const char kIgnoreContactSql[] =
    "INSERT INTO IgnoredContacts (contact_id, query_type) VALUES (:contact_id, :query_type)";

// Has no WHERE, so it clears the ignored contacts of all scans and all accounts at once; they can
// show up again the next time a scan runs.
const char kDeleteAllIgnoredSql[] = "DELETE FROM IgnoredContacts";

// The live records of one account among the given ids, with their lists.
// Each record as one JSON object, texts for every column (NULL as ""), so that
// the reader parses one text per contact instead of building the object
// member by member.
const char kMergeLoadSql[] =
    "SELECT c.id, json_object('id', CAST(c.id AS TEXT), "
    "'cloud_id', IFNULL(CAST(c.cloud_id AS TEXT), ''), "
    "'etag', IFNULL(CAST(c.etag AS TEXT), ''), "
    "'first_name', IFNULL(CAST(c.first_name AS TEXT), ''), "
    "'last_name', IFNULL(CAST(c.last_name AS TEXT), ''), "
    "'middle_name', IFNULL(CAST(c.middle_name AS TEXT), ''), "
    "'display_name', IFNULL(CAST(c.display_name AS TEXT), ''), "
    "'nickname', IFNULL(CAST(c.nickname AS TEXT), ''), "
    "'organization', IFNULL(CAST(c.organization AS TEXT), ''), "
    "'job_title', IFNULL(CAST(c.job_title AS TEXT), ''), "
    "'birthday', IFNULL(CAST(c.birthday AS TEXT), ''), "
    "'notes', IFNULL(CAST(c.notes AS TEXT), ''), "
    "'created_at', IFNULL(CAST(c.created_at AS TEXT), ''), "
    "'updated_at', IFNULL(CAST(c.updated_at AS TEXT), ''), "
    "'prefix', IFNULL(CAST(c.prefix AS TEXT), ''), "
    "'suffix', IFNULL(CAST(c.suffix AS TEXT), ''), "
    "'home_url', IFNULL(CAST(c.home_url AS TEXT), ''), "
    "'addresses', json(IFNULL((SELECT JSON_GROUP_ARRAY(JSON_OBJECT('id', a.id, 'streetAddress', a.street, "
    "'city', a.city, 'region', a.state, 'postalCode', a.postal_code, 'country', a.country, 'type', a.type)) "
    "FROM Addresses a WHERE a.contact_id = c.id), '[]')), "
    "'emails', json(IFNULL((SELECT JSON_GROUP_ARRAY(JSON_OBJECT('id', e.id, 'value', e.email, 'type', e.type, "
    "'is_primary', e.is_primary)) FROM Emails e WHERE e.contact_id = c.id), '[]')), "
    "'memberships', json(IFNULL((SELECT JSON_GROUP_ARRAY(JSON_OBJECT('id', l.id, 'label_name', l.label_name, "
    "'source', l.source)) FROM Labels l WHERE l.contact_id = c.id), '[]')), "
    "'phone_numbers', json(IFNULL((SELECT JSON_GROUP_ARRAY(JSON_OBJECT('id', p.id, 'number', p.phone_number, "
    "'type', p.type, 'is_primary', p.is_primary)) FROM PhoneNumbers p WHERE p.contact_id = c.id), '[]'))) "
    "FROM Contact c WHERE c.id IN (SELECT value FROM json_each(:ids)) AND c.account_id = :account_id "
    "AND c.is_deleted = 0;";

} // namespace DuplicateQueries
