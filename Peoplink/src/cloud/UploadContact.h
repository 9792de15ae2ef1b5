#pragma once

#include <QObject>
#include <QJsonObject>

class UploadContact : public QObject
{
    Q_OBJECT
public:
    explicit UploadContact(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);
};
