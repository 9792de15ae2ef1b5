#pragma once

#include <QString>

inline const QString kProductId = QStringLiteral("88");
inline const QString kDatabaseFileName = QStringLiteral("Rostella.db");
