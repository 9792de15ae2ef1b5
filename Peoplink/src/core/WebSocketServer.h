#pragma once

#include <QObject>


class WebSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit WebSocketServer(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void onReceivedWebMessage(QString message);
};
