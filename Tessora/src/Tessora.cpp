#include "Tessora.h"

Tessora::Tessora(QObject* parent) : QObject(parent) {}
