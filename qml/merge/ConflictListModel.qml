import QtQuick 2.15

// The fifteen kinds of findings in display order: `value` is the scan number,
// `key` the "Conflicts" setting that switches the scan on, `size` its last count.
ListModel {
    ListElement { value: 2; text: "Exact duplicate contacts"; key: "duplicate_contact"; size: 0; settable: false }
    ListElement { value: 1; text: "Duplicate name"; key: "duplicate_name"; size: 0; settable: true }
    ListElement { value: 3; text: "Incomplete name"; key: "incomplete_name"; size: 0; settable: false }
    ListElement { value: 4; text: "Blank name"; key: "blank_name"; size: 0; settable: false }
    ListElement { value: 5; text: "Invalid phone number or email address"; key: "invalid_phone_or_email"; size: 0; settable: false }
    ListElement { value: 6; text: "Duplicate phone numbers in a single contact"; key: "duplicate_phones_in_single_contact"; size: 0; settable: false }
    ListElement { value: 7; text: "Duplicate email addresses in a single contact"; key: "duplicate_emails_in_single_contact"; size: 0; settable: false }
    ListElement { value: 8; text: "Duplicate postal addresses in a single contact"; key: "duplicate_addresses_in_single_contact"; size: 0; settable: false }
    ListElement { value: 9; text: "Duplicate phone numbers in multiple contacts"; key: "duplicate_phones_in_multiple_contacts"; size: 0; settable: false }
    ListElement { value: 10; text: "Duplicate email addresses in multiple contacts"; key: "duplicate_emails_in_multiple_contacts"; size: 0; settable: false }
    ListElement { value: 11; text: "Unusual prefix"; key: "unusual_prefix"; size: 0; settable: true }
    ListElement { value: 12; text: "Unusual suffix"; key: "unusual_suffix"; size: 0; settable: true }
    ListElement { value: 13; text: "Blank space in the first name"; key: "blank_space_in_first_name"; size: 0; settable: false }
    ListElement { value: 14; text: "Has company name but no job title"; key: "company_no_job_title"; size: 0; settable: false }
    ListElement { value: 15; text: "Empty notes"; key: "empty_notes"; size: 0; settable: false }
}
