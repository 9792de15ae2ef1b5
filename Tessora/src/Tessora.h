#pragma once

#include <QObject>

#if defined(TESSORA_LIBRARY)
#define TESSORA_EXPORT Q_DECL_EXPORT
#else
#define TESSORA_EXPORT Q_DECL_IMPORT
#endif

// The update check.
class TESSORA_EXPORT Tessora : public QObject
{
    Q_OBJECT
public:
    explicit Tessora(QObject* parent = nullptr);
};
