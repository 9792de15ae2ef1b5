#pragma once

#include <QObject>


class AvatarManager : public QObject
{
    Q_OBJECT
public:
    explicit AvatarManager(QObject* parent = nullptr) : QObject(parent) {}

};
