#pragma once

#include <QObject>
#include <QJsonObject>

class MergeContact : public QObject
{
    Q_OBJECT
public:
    explicit MergeContact(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);
};
