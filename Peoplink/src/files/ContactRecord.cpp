#include "ContactRecord.h"

#include <QDate>
#include <QJsonArray>
#include <QLocale>

namespace {

QJsonArray mapsToArray(const QList<ContactRecord::TextMap>& maps)
{
    QJsonArray array;
    for (const ContactRecord::TextMap& map : maps) {
        QJsonObject object;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    return array;
}

} // namespace

QJsonObject ContactRecord::toJson() const
{
    QJsonObject json;
    json.insert("first_name", first_name);
    json.insert("last_name", last_name);
    json.insert("middle_name", middle_name);
    json.insert("display_name", display_name);
    json.insert("nickname", nickname);
    json.insert("organization", organization);
    json.insert("job_title", job_title);
    json.insert("birthday", birthday);
    json.insert("notes", notes);
    json.insert("prefix", prefix);
    json.insert("suffix", suffix);
    json.insert("home_url", home_url);
    json.insert("id", id);

    const struct
    {
        const QList<TextMap>& list;
        const char* member;
    } lists[] = {{addresses, "addresses"}, {emails, "emails"}, {phone_numbers, "phone_numbers"},
                 {labels, "memberships"}};
    for (const auto& entry : lists) {
        if (!entry.list.isEmpty())
            json.insert(QLatin1String(entry.member), mapsToArray(entry.list));
    }
    return json;
}

QString ContactRecord::normalizeDate(const QString& input)
{
    static const char* const kPatterns[] = {"yyyy/M/d",   "yyyy/M/dd", "yyyy/MM/dd", "yyyy/MM/d", "yyyy-MM-dd",
                                            "yyyy-M-d",   "yyyy-MM-d", "yyyy-M-dd",  "M/d/yyyy",  "dd/MM/yyyy"};
    for (const char* pattern : kPatterns) {
        const QDate date = QDate::fromString(input, QLatin1String(pattern));
        if (date.isValid())
            return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
    }
    return QString();
}
