/*
 * Exports marked symbols while the library is built, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(PEOPLINK_LIBRARY)
#define PEOPLINK_EXPORT Q_DECL_EXPORT
#else
#define PEOPLINK_EXPORT Q_DECL_IMPORT
#endif
