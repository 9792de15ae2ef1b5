#pragma once

#include <QObject>


class BatchImportContacts : public QObject
{
    Q_OBJECT
public:
    explicit BatchImportContacts(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void batchCompleted(int success, int failed, int type);
    void onProgress(int total, int current, int failed, int type);
};
