#pragma once

#include <QObject>
#include <QJsonObject>

class DeleteContact : public QObject
{
    Q_OBJECT
public:
    explicit DeleteContact(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);
};
