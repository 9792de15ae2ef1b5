#pragma once

#include <QObject>


class CloudContactBuilder : public QObject
{
    Q_OBJECT
public:
    explicit CloudContactBuilder(QObject* parent = nullptr) : QObject(parent) {}

};
