/*
 * Declares an empty Facade and passes Value.h on to its includers.
 */
#pragma once

#include "Value.h"

class Facade
{
};
