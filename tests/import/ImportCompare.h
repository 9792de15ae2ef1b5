/*
 * Turns contact records into compact JSON and compares two such arrays, for tests that check what
 * an import yields. A list goes record by record through compactRecord(), which gathers the texts,
 * the lists, the photo and the flags into one object. The resulting array is set against an
 * expected one in sameRecords(), which prints both sides only when they differ.
 */
#pragma once

#include "ContactRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QtDebug>

// A record as JSON with its empty texts (and a zero id) left out, so that
// expected records list only what a file holds. E-mails and phones are
// {type, value} (type kept when empty: a file's entry may have no kind);
// addresses list only their parts that hold text.
inline QJsonObject compactRecord(const ContactRecord& r)
{
    QJsonObject json;
    // Captures json by reference, so each call adds straight to the result; a null text and an
    // empty one both add no key.
    auto put = [&json](const char* key, const QString& value) {
        if (!value.isEmpty())
            json.insert(QLatin1String(key), value);
    };
    if (r.id != 0)
        json.insert("id", r.id);
    put("cloud_id", r.cloud_id);
    put("etag", r.etag);
    put("first_name", r.first_name);
    put("last_name", r.last_name);
    put("middle_name", r.middle_name);
    put("display_name", r.display_name);
    put("nickname", r.nickname);
    put("organization", r.organization);
    put("job_title", r.job_title);
    put("birthday", r.birthday);
    put("notes", r.notes);
    put("prefix", r.prefix);
    put("suffix", r.suffix);
    put("home_url", r.home_url);
    // "primary" appears only when true, so an expected entry without the key stands for one that
    // is not primary.
    auto entry = [](const QString& type, const QString& value, bool primary) {
        QJsonObject o{{"type", type}, {"value", value}};
        if (primary)
            o.insert("primary", true);
        return o;
    };
    QJsonArray emails, phones, addresses, labels;
    for (const ContactEmail& e : r.emails)
        emails.append(entry(e.type, e.address, e.primary));
    for (const ContactPhone& p : r.phone_numbers)
        phones.append(entry(p.type, p.number, p.primary));
    for (const ContactAddress& a : r.addresses) {
        QJsonObject o;
        const std::pair<const char*, const QString*> parts[] = {{"street", &a.street},   {"city", &a.city},
                                                                {"state", &a.state},     {"postal_code", &a.postal_code},
                                                                {"country", &a.country}, {"type", &a.type}};
        for (const auto& part : parts) {
            if (!part.second->isEmpty())
                o.insert(QLatin1String(part.first), *part.second);
        }
        // An address with no text at all still goes in as {}, so the number of addresses stays
        // visible in the comparison.
        addresses.append(o);
    }
    for (const ContactLabel& l : r.labels)
        labels.append(QJsonObject{{"label_name", l.label_name}, {"source", l.source}});
    // Points at the arrays filled above, so it has to come after those loops; an empty list adds
    // no key rather than [].
    const std::pair<const char*, const QJsonArray*> lists[] = {
        {"emails", &emails}, {"phone_numbers", &phones}, {"addresses", &addresses}, {"labels", &labels}};
    for (const auto& list : lists) {
        if (!list.second->isEmpty())
            json.insert(QLatin1String(list.first), *list.second);
    }
    // Only the size is written: a photo of 4 bytes gives 4, and its content takes no part in the
    // comparison.
    if (!r.photo.data.isEmpty())
        json.insert("photo_bytes", r.photo.data.size());
    put("photo_url", r.photo.url);
    if (r.favorite)
        json.insert("favorite", true);
    if (r.deleted)
        json.insert("deleted", true);
    return json;
}

inline QJsonArray compactRecords(const QList<ContactRecord>& records)
{
    QJsonArray out;
    for (const ContactRecord& r : records)
        out.append(compactRecord(r));
    return out;
}

inline QByteArray pretty(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Fails with both sides printed, so a difference can be read off directly.
inline bool sameRecords(const QJsonArray& actual, const QJsonArray& expected)
{
    // Arrays compare by position, so records, e-mails and labels must stand in the same order; the
    // order of keys within an object does not matter.
    if (actual == expected)
        return true;
    qWarning().noquote() << "actual:\n" << pretty(actual) << "\nexpected:\n" << pretty(expected);
    return false;
}
