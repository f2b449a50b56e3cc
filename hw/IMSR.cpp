/*
 * The base Open succeeds without doing any work; derived classes do the real opening.
 */
#include "IMSR.h"

IMSR::~IMSR() = default;

bool IMSR::Open()
{
    return true;
}
