#pragma once

#include <QObject>
#include <QVariant>

// The data source behind a list model: it holds the rows and does the work.
class RostIManage : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int count() const = 0;
    // An invalid QVariant for a role the source does not serve or a row it does not hold.
    virtual QVariant data(int row, int role) const = 0;
    virtual void reload() = 0;
};
