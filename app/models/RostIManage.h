#pragma once

#include "EngineRef.h"

#include <QObject>
#include <QVariant>

// The data source behind a list model: it holds the rows and does the work.
class RostIManage : public QObject
{
    Q_OBJECT

public:
    // engine: what the source reads and writes through; none, the program's.
    explicit RostIManage(EngineRef engine = {}, QObject* parent = nullptr) : QObject(parent), m_engine(engine) {}

    virtual int count() const = 0;
    // An invalid QVariant for a role the source does not serve or a row it does not hold.
    virtual QVariant data(int row, int role) const = 0;
    virtual void reload() = 0;

    const EngineRef& engine() const { return m_engine; }

private:
    EngineRef m_engine;
};
