// The main of the network benchmarks: both ends of every connection live in the benchmark
// process, so it first raises its descriptor limit to the hard limit.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

int main(int argc, char** argv) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
