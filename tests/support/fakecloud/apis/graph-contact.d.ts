// Extract of microsoft-graph-types-2.43.1.d.ts (npm @microsoft/microsoft-graph-types 2.43.1, MIT licence: microsoft-graph-types.LICENSE).
export interface Entity {
    // The unique identifier for an entity. Read-only.
    id?: string;
}
export interface OutlookItem extends Entity {
    // The categories associated with the item
    categories?: NullableOption<string[]>;
    /**
     * Identifies the version of the item. Every time the item is changed, changeKey changes as well. This allows Exchange to
     * apply changes to the correct version of the object. Read-only.
     */
    changeKey?: NullableOption<string>;
    /**
     * The Timestamp type represents date and time information using ISO 8601 format and is always in UTC time. For example,
     * midnight UTC on Jan 1, 2014 is 2014-01-01T00:00:00Z
     */
    createdDateTime?: NullableOption<string>;
    /**
     * The Timestamp type represents date and time information using ISO 8601 format and is always in UTC time. For example,
     * midnight UTC on Jan 1, 2014 is 2014-01-01T00:00:00Z
     */
    lastModifiedDateTime?: NullableOption<string>;
}
export interface Contact extends OutlookItem {
    // The name of the contact's assistant.
    assistantName?: NullableOption<string>;
    /**
     * The contact's birthday. The Timestamp type represents date and time information using ISO 8601 format and is always in
     * UTC time. For example, midnight UTC on Jan 1, 2014 is 2014-01-01T00:00:00Z
     */
    birthday?: NullableOption<string>;
    // The contact's business address.
    businessAddress?: NullableOption<PhysicalAddress>;
    // The business home page of the contact.
    businessHomePage?: NullableOption<string>;
    // The contact's business phone numbers.
    businessPhones?: NullableOption<string[]>;
    // The names of the contact's children.
    children?: NullableOption<string[]>;
    // The name of the contact's company.
    companyName?: NullableOption<string>;
    // The contact's department.
    department?: NullableOption<string>;
    /**
     * The contact's display name. You can specify the display name in a create or update operation. Note that later updates
     * to other properties may cause an automatically generated value to overwrite the displayName value you have specified.
     * To preserve a pre-existing value, always include it as displayName in an update operation.
     */
    displayName?: NullableOption<string>;
    // The contact's email addresses.
    emailAddresses?: NullableOption<EmailAddress[]>;
    // The name the contact is filed under.
    fileAs?: NullableOption<string>;
    // The contact's suffix.
    generation?: NullableOption<string>;
    // The contact's given name.
    givenName?: NullableOption<string>;
    // The contact's home address.
    homeAddress?: NullableOption<PhysicalAddress>;
    // The contact's home phone numbers.
    homePhones?: NullableOption<string[]>;
    // The contact's instant messaging (IM) addresses.
    imAddresses?: NullableOption<string[]>;
    // The contact's initials.
    initials?: NullableOption<string>;
    // The contact’s job title.
    jobTitle?: NullableOption<string>;
    // The name of the contact's manager.
    manager?: NullableOption<string>;
    // The contact's middle name.
    middleName?: NullableOption<string>;
    // The contact's mobile phone number.
    mobilePhone?: NullableOption<string>;
    // The contact's nickname.
    nickName?: NullableOption<string>;
    // The location of the contact's office.
    officeLocation?: NullableOption<string>;
    // Other addresses for the contact.
    otherAddress?: NullableOption<PhysicalAddress>;
    // The ID of the contact's parent folder.
    parentFolderId?: NullableOption<string>;
    // The user's notes about the contact.
    personalNotes?: NullableOption<string>;
    // The contact's profession.
    profession?: NullableOption<string>;
    // The name of the contact's spouse/partner.
    spouseName?: NullableOption<string>;
    // The contact's surname.
    surname?: NullableOption<string>;
    // The contact's title.
    title?: NullableOption<string>;
    // The phonetic Japanese company name of the contact.
    yomiCompanyName?: NullableOption<string>;
    // The phonetic Japanese given name (first name) of the contact.
    yomiGivenName?: NullableOption<string>;
    // The phonetic Japanese surname (last name) of the contact.
    yomiSurname?: NullableOption<string>;
    // The collection of open extensions defined for the contact. Read-only. Nullable.
    extensions?: NullableOption<Extension[]>;
    // The collection of multi-value extended properties defined for the contact. Read-only. Nullable.
    multiValueExtendedProperties?: NullableOption<MultiValueLegacyExtendedProperty[]>;
    // Optional contact picture. You can get or set a photo for a contact.
    photo?: NullableOption<ProfilePhoto>;
    // The collection of single-value extended properties defined for the contact. Read-only. Nullable.
    singleValueExtendedProperties?: NullableOption<SingleValueLegacyExtendedProperty[]>;
}
export interface PhysicalAddress {
    // The city.
    city?: NullableOption<string>;
    // The country or region. It's a free-format string value, for example, 'United States'.
    countryOrRegion?: NullableOption<string>;
    // The postal code.
    postalCode?: NullableOption<string>;
    // The state.
    state?: NullableOption<string>;
    // The street.
    street?: NullableOption<string>;
}
export interface EmailAddress {
    // The email address of the person or entity.
    address?: NullableOption<string>;
    // The display name of the person or entity.
    name?: NullableOption<string>;
}
export interface ProfilePhoto extends Entity {
    // The height of the photo. Read-only.
    height?: NullableOption<number>;
    // The width of the photo. Read-only.
    width?: NullableOption<number>;
}
