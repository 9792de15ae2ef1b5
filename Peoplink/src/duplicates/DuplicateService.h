#pragma once

#include <QObject>


class DuplicateService : public QObject
{
    Q_OBJECT
public:
    explicit DuplicateService(QObject* parent = nullptr) : QObject(parent) {}

};
