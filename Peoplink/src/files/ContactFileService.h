#pragma once

#include <QObject>


class ContactFileService : public QObject
{
    Q_OBJECT
public:
    explicit ContactFileService(QObject* parent = nullptr) : QObject(parent) {}

};
