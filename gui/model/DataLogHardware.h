#pragma once
#include "gui/model/DataLogSamples.h"

class CPUSampler;
class MEMSampler;

// The socket's records after its sampling pass, with the CPU's Twinlane flag, generation and
// thread count.
DataLogCpuSample DescribeCpuSocket(const CPUSampler& sampler, unsigned socket, const SocketReadings& readings);
// The present DIMMs of the socket in walk order, with their temperatures and log bits as the
// sampler last stored them, and the buffer rows' temperatures on a buffer platform.
DataLogMemSample DescribeMemSocket(MEMSampler& sampler, unsigned socket, const MEMReadings& readings);
