#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The kinds below are kept as the source names them ("home", "WORK",
// "Mobile", a label the user typed): each cloud builder maps them to what
// its service knows.

struct PEOPLINK_EXPORT ContactEmail
{
    QString address;
    QString type;
    bool primary = false;

    bool operator==(const ContactEmail& o) const
    {
        return address == o.address && type == o.type && primary == o.primary;
    }
    bool operator!=(const ContactEmail& o) const { return !(*this == o); }
};

struct PEOPLINK_EXPORT ContactPhone
{
    QString number;
    QString type;
    bool primary = false;

    bool operator==(const ContactPhone& o) const
    {
        return number == o.number && type == o.type && primary == o.primary;
    }
    bool operator!=(const ContactPhone& o) const { return !(*this == o); }
};

// A postal address; street may hold several lines (street, extended
// address, PO box) separated by line feeds.
struct PEOPLINK_EXPORT ContactAddress
{
    QString street;
    QString city;
    QString state;
    QString postal_code;
    QString country;
    QString type;

    // No part holds text (the kind alone is no address).
    bool isEmpty() const;
    bool operator==(const ContactAddress& o) const;
    bool operator!=(const ContactAddress& o) const { return !(*this == o); }
};

// A label membership: the group's api_group_id (a Google contact group
// resource name, a local group id), or, from a Graph contact, the category
// name until its group is found; source as stored in Labels.source.
struct PEOPLINK_EXPORT ContactLabel
{
    QString label_name;
    QString source;

    bool operator==(const ContactLabel& o) const { return label_name == o.label_name && source == o.source; }
    bool operator!=(const ContactLabel& o) const { return !(*this == o); }
};

// A picture: the image bytes read from a file, or the address a service
// gives for its copy (Contact.avatar_path).
struct PEOPLINK_EXPORT ContactPhoto
{
    QByteArray data;
    QString url;

    bool isEmpty() const { return data.isEmpty() && url.isEmpty(); }

    // The largest picture the services take (Graph's limit, about 4 MB).
    static constexpr qint64 kMaxUploadBytes = 4 * 1024 * 1024;
    // A JPEG, PNG or GIF image of at most kMaxUploadBytes, by its first bytes.
    static bool isUploadable(const QByteArray& bytes);

    bool operator==(const ContactPhoto& o) const { return data == o.data && url == o.url; }
    bool operator!=(const ContactPhoto& o) const { return !(*this == o); }
};

// One contact as a value: what an import file gives, what a deleted row is
// rebuilt into for a restore, what a cloud answer maps to before it is
// stored, and what the cloud builders read. Copies are independent.
class PEOPLINK_EXPORT ContactRecord
{
public:
    int id = 0; // local Contact.id: a restored contact's old row; 0 otherwise
    QString cloud_id;
    QString etag;

    QString first_name;
    QString last_name;
    QString middle_name;
    QString display_name;
    QString nickname;
    QString prefix;
    QString suffix;
    QString organization;
    QString job_title;
    // "yyyy-MM-dd", or "0-MM-dd" for a date without a year, as stored.
    QString birthday;
    QString notes;
    QString home_url;

    QVector<ContactEmail> emails;
    QVector<ContactPhone> phone_numbers;
    QVector<ContactAddress> addresses;
    QVector<ContactLabel> labels;
    ContactPhoto photo;
    bool favorite = false;
    // A cloud answer that says the contact was removed.
    bool deleted = false;

    // Any of first, middle or last name, display name, prefix or suffix.
    bool hasName() const;
    // Nothing a contact shows: no name, nickname, organisation, job title,
    // birthday, notes, web page, photo, e-mail, phone or address.
    bool isEmpty() const;
    // The display name, else the name parts joined by spaces.
    QString shownName() const;

    bool operator==(const ContactRecord& o) const;
    bool operator!=(const ContactRecord& o) const { return !(*this == o); }

    // "yyyy-MM-dd", or "" when the text is no date of the accepted forms.
    static QString normalizeDate(const QString& text);
};
