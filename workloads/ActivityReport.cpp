#include "ActivityReport.h"

void ReportActivity(std::span<const LpActivity> activity) {}
