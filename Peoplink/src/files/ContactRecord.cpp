/*
 * Answers questions about a contact held as a value: whether it has a name or holds anything at
 * all, which name to show for it, and whether two contacts are the same. Nothing here changes a
 * record. The static helpers look at raw input instead: one judges picture bytes, the other turns
 * date text into a single form.
 */
#include "ContactRecord.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

bool ContactPhoto::isUploadable(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxUploadBytes)
        return false;
    // None of these signatures holds a zero byte, which would end the literal early and shorten
    // the comparison.
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") || bytes.startsWith("GIF87a") ||
           bytes.startsWith("GIF89a");
}

bool ContactAddress::isEmpty() const
{
    return street.isEmpty() && city.isEmpty() && state.isEmpty() && postal_code.isEmpty() && country.isEmpty();
}

bool ContactAddress::operator==(const ContactAddress& o) const
{
    return street == o.street && city == o.city && state == o.state && postal_code == o.postal_code &&
           country == o.country && type == o.type;
}

bool ContactRecord::hasName() const
{
    return !first_name.isEmpty() || !middle_name.isEmpty() || !last_name.isEmpty() || !display_name.isEmpty() ||
           !prefix.isEmpty() || !suffix.isEmpty();
}

bool ContactRecord::isEmpty() const
{
    return !hasName() && nickname.isEmpty() && organization.isEmpty() && job_title.isEmpty() && birthday.isEmpty() &&
           notes.isEmpty() && home_url.isEmpty() && photo.isEmpty() && emails.isEmpty() && phone_numbers.isEmpty() &&
           addresses.isEmpty();
}

QString ContactRecord::shownName() const
{
    if (!display_name.isEmpty())
        return display_name;
    QStringList parts;
    // The array fixes the reading order, and empty parts are skipped so that no double spaces
    // appear: "Dr", "Ann", "", "Lee", "" gives "Dr Ann Lee".
    for (const QString* part : {&prefix, &first_name, &middle_name, &last_name, &suffix}) {
        if (!part->isEmpty())
            parts << *part;
    }
    return parts.join(QLatin1Char(' '));
}

bool ContactRecord::operator==(const ContactRecord& o) const
{
    // The lists compare in order, so the same e-mails in another order make two records differ.
    return id == o.id && cloud_id == o.cloud_id && etag == o.etag && first_name == o.first_name &&
           last_name == o.last_name && middle_name == o.middle_name && display_name == o.display_name &&
           nickname == o.nickname && prefix == o.prefix && suffix == o.suffix && organization == o.organization &&
           job_title == o.job_title && birthday == o.birthday && notes == o.notes && home_url == o.home_url &&
           emails == o.emails && phone_numbers == o.phone_numbers && addresses == o.addresses && labels == o.labels &&
           photo == o.photo && favorite == o.favorite && deleted == o.deleted;
}

QString ContactRecord::normalizeDate(const QString& input)
{
    static const char* const kPatterns[] = {"yyyy/M/d",   "yyyy/M/dd", "yyyy/MM/dd", "yyyy/MM/d", "yyyy-MM-dd",
                                            "yyyy-M-d",   "yyyy-MM-d", "yyyy-M-dd",  "M/d/yyyy",  "dd/MM/yyyy"};
    // The first pattern that gives a valid date wins, so the month is tried before the day:
    // "3/4/2021" becomes "2021-03-04", while "25/04/2021" has no month 25 and falls through to the
    // last pattern, giving "2021-04-25".
    for (const char* pattern : kPatterns) {
        const QDate date = QDate::fromString(input, QLatin1String(pattern));
        if (date.isValid())
            return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
    }
    return QString();
}
