/*
 * Checks comma-separated id lists and turns them into a compact JSON array; toJson() chains
 * parse() and json(), and every piece must pass isId().
 */
#include "ContactIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

bool ContactIds::isId(const QString& text)
{
    // Eighteen digits always fit in a qint64, so toLongLong() in parse() cannot overflow.
    static const QRegularExpression integer(QStringLiteral("^[0-9]{1,18}$"));
    return integer.match(text).hasMatch();
}

bool ContactIds::parse(const QString& ids, QList<qint64>* out)
{
    out->clear();
    // "1,,2" passes, but "1, ,2" fails: its blank piece is not empty until trimmed.
    for (const QString& piece : ids.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!isId(trimmed))
            return false;
        out->append(trimmed.toLongLong());
    }
    return !out->isEmpty();
}

QString ContactIds::json(const QList<qint64>& ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool ContactIds::toJson(const QString& ids, QString* out)
{
    QList<qint64> list;
    if (!parse(ids, &list))
        return false;
    *out = json(list);
    return true;
}
