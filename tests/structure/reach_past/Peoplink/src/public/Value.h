/*
 * Defines an unscoped enum, so One needs no prefix and converts to 1.
 */
#pragma once

enum Value { One = 1 };
