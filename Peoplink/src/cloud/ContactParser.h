#pragma once

#include <QObject>


class ContactParser : public QObject
{
    Q_OBJECT
public:
    explicit ContactParser(QObject* parent = nullptr) : QObject(parent) {}

};
