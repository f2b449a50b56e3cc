#pragma once
#include "gui/model/DataLogSamples.h"

class CPUSampler;
class MEMSampler;

// The rest of what the row builders need, read after the records were sampled: the package
// thermal status is read again (as the rows show it now), the margin, flags and counts are the
// CPU's.
DataLogCpuSample DescribeCpuSocket(CPUSampler& sampler, unsigned socket, const CPUReadings& readings);
// The present DIMMs of the socket in walk order, with their temperatures and log bits as the
// sampler last stored them, and the buffer rows' temperatures on a buffer platform.
DataLogMemSample DescribeMemSocket(MEMSampler& sampler, unsigned socket, const MEMReadings& readings);
