#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// One contact held in memory outside the database: read from an import file,
// or rebuilt from a deleted row for restore. A plain value type.
class PEOPLINK_EXPORT ContactRecord
{
public:
    // Keys are whatever the producer sets; see the importers and the restore reader.
    using TextMap = QMap<QString, QString>;

    int id = 0;
    QString first_name;
    QString last_name;
    QString middle_name;
    QString display_name;
    QString nickname;
    QString organization;
    QString job_title;
    QString birthday;
    QString notes;
    QString prefix;
    QString suffix;
    QString home_url;
    QList<TextMap> addresses;
    QList<TextMap> emails;
    QList<TextMap> phone_numbers;
    QList<TextMap> labels;

    // The contact object the cloud builder reads. Empty lists are left out;
    // labels become "memberships".
    QJsonObject toJson() const;

    // "yyyy-MM-dd", or "" when the text is no date of the accepted forms.
    static QString normalizeDate(const QString& text);
};
