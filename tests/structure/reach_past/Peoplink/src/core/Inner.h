/*
 * Declares Inner with no members, so including it supplies little more than the name.
 */
#pragma once

class Inner
{
};
