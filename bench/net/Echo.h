#pragma once
// The reference the network benchmarks report their figures beside: the median round trip of
// a bare TCP echo over loopback (one thread per side, no service code in between), measured
// once per run. Also the median the figures themselves are reported as.
//
// On a virtual machine a loopback round trip is either a few microseconds or tens of them,
// by where the two threads happen to run (waking a halted virtual CPU is slow), so the echo
// is measured over several connections of their own threads and the spread of their medians
// is reported too.
#include <vector>

namespace benchnet {

// The middle sample (the upper one of an even count); -1 when there is none.
double Median(std::vector<double> samples);

struct TEchoFigures {
    double MedianUs = -1;        // over every round trip of every connection
    double FastestMedianUs = -1; // the median of the fastest connection
    double SlowestMedianUs = -1; // and of the slowest
};
// The 20-byte echo round trips over loopback; measured on the first call, the same figures
// afterwards.
const TEchoFigures& LoopbackEcho();
inline double LoopbackEchoMedianUs() {
    return LoopbackEcho().MedianUs;
}

} // namespace benchnet
