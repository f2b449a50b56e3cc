#pragma once
#include <iosfwd>

// 1 when every socket's processor of the started hardware model is supported; else writes the
// refusal for the first that is not, and 0.
int CheckSupportedProcessor(std::ostream& err);
