// All plug-ins called at once from several threads, each thread on arrays of
// its own: every call must give, bit for bit, what the same call gives when
// the calls run one after another. The plug-ins keep no state, so nothing may
// leak from one thread's call into another's; calls that are rejected (the
// host unwinds them with longjmp) run concurrently too. Built also under
// ThreadSanitizer by tools/suites/sanitizers.sh.
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "pluginTest.h"

using namespace testing_support;

namespace {

const std::vector<std::string> kPlugins = {"traceEnvelope", "unweave",      "unweaveMapped",
                                           "recurStream",   "strokeGlyphs", "bufferLocation"};

bool pluginBuilt(const std::string& name) { return std::ifstream(pluginPath(name)).good(); }

// One call: a plug-in and its inputs, made from a seed so that the serial and
// the concurrent run get equal inputs in arrays of their own.
struct Job {
    std::string plugin;
    int nlhs = 0;
    std::vector<Array> inputs;
};

struct Outcome {
    bool rejected = false;
    std::string id;
    std::vector<std::vector<double>> inputsAfter;
    bool hasOutput = false;
    size_t outRows = 0, outCols = 0;
    std::vector<double> out;
};

double pick(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
size_t below(std::mt19937_64& rng, size_t n) { return static_cast<size_t>(rng() % n); }

std::vector<double> randomValues(std::mt19937_64& rng, size_t count, double lo, double hi) {
    std::vector<double> v(count);
    for (double& x : v) x = pick(rng, lo, hi);
    return v;
}

Array traceEnvelopeBuffer(std::mt19937_64& rng, size_t K, size_t cols) {
    return Array::matrix(4 * K, cols, randomValues(rng, 4 * K * cols, -1, 1));
}

Job makeJob(const std::string& name, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Job job;
    job.plugin = name;
    if (name == "traceEnvelope") {
        const size_t K = 1 + below(rng, 3), bufCols = 5 + below(rng, 60), n = below(rng, 300);
        std::vector<double> cols(n), samples = randomValues(rng, n, -100, 100);
        double col = 1 + static_cast<double>(below(rng, bufCols));
        for (double& c : cols) {
            if (below(rng, 8) == 0) col = 1 + static_cast<double>(below(rng, bufCols));
            c = col;
        }
        job.inputs = {traceEnvelopeBuffer(rng, K, bufCols), Array::row(cols), Array::row(samples),
                      Array::scalar(1 + static_cast<double>(below(rng, K))), Array::scalar(pick(rng, -2, 2)),
                      Array::scalar(pick(rng, -5, 5))};
    } else if (name == "unweave" || name == "unweaveMapped") {
        const size_t B = 1 + below(rng, 4), R = below(rng, 40), dataCols = 1 + below(rng, 3);
        const size_t M = R * B;
        std::vector<double> levels(dataCols);
        for (double& l : levels) l = static_cast<double>(1 + below(rng, 3));
        std::vector<double> markers(M);
        for (double& x : markers) x = static_cast<double>(below(rng, 5));
        job.nlhs = 1;
        job.inputs = {Array::matrix(M, dataCols, randomValues(rng, M * dataCols, -10, 10)),
                      Array::matrix(M, 1, markers), Array::scalar(static_cast<double>(B)),
                      Array::scalar(below(rng, 2) ? 4.0 : 8.0), Array::row(levels)};
        if (name == "unweaveMapped") {
            std::vector<double> map(B);
            for (double& x : map) x = static_cast<double>(1 + below(rng, B));
            job.inputs.push_back(Array::row(map));
        }
    } else if (name == "recurStream") {
        const size_t N = 1 + below(rng, 4), R = below(rng, 50), C = 1 + below(rng, 5);
        std::vector<double> b = randomValues(rng, N + 1, -1, 1), a = randomValues(rng, N + 1, -0.2, 0.2);
        a[0] = below(rng, 2) ? 1.0 : pick(rng, 1, 2);
        job.nlhs = 1;
        job.inputs = {Array::row(b), Array::row(a), Array::matrix(R, C, randomValues(rng, R * C, -1, 1)),
                      Array::matrix(N, C, randomValues(rng, N * C, -1, 1)),
                      Array::matrix(N, C, randomValues(rng, N * C, -1, 1))};
    } else if (name == "strokeGlyphs") {
        const size_t S = 1 + below(rng, 10), n = below(rng, 30), start = below(rng, 5), records = start + n + 2;
        std::vector<double> list(n);
        for (double& f : list) f = static_cast<double>(1 + below(rng, S));
        job.inputs = {Array::matrix(4, records, randomValues(rng, 4 * records, 0, 1)),
                      Array::matrix(6, records, randomValues(rng, 6 * records, 0, 1)),
                      Array::scalar(static_cast<double>(start)),
                      Array::matrix(4, S, randomValues(rng, 4 * S, -1, 1)),
                      Array::row(list),
                      Array::row({pick(rng, 1, 20), pick(rng, 1, 20)}),
                      Array::row({pick(rng, -5, 5), pick(rng, -5, 5)}),
                      Array::scalar(pick(rng, 1, 30)),
                      Array::row(randomValues(rng, 3, 0, 1))};
    } else {
        job.nlhs = 1;
        job.inputs = {Array::zeros(1 + below(rng, 4), 1 + below(rng, 4))};
    }
    // Every fifth call is missing its last input and must be rejected.
    if (below(rng, 5) == 0) job.inputs.pop_back();
    return job;
}

Outcome runJob(Job& job) {
    Outcome o;
    CallResult r = loadPlugin(job.plugin).call(job.nlhs, pointers(job.inputs));
    o.rejected = r.rejected;
    o.id = r.id;
    for (const Array& a : job.inputs) o.inputsAfter.push_back(a.values());
    if (!r.outputs.empty() && r.outputs[0]) {
        o.hasOutput = true;
        o.outRows = r.outputs[0].rows();
        o.outCols = r.outputs[0].cols();
        o.out = r.outputs[0].values();
    }
    return o;
}

// The location number of an array's data: what bufferLocation returns.
double locationNumber(const Array& a) {
    const uint32_t low = static_cast<uint32_t>(mexhost::dataAddress(a) & 0xFFFFFFFFu);
    return low >= 0x80000000u ? static_cast<double>(low) - 4294967296.0 : static_cast<double>(low);
}

void expectSame(const Outcome& got, const Outcome& want, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.rejected, want.rejected);
    ASSERT_EQ(got.id, want.id);
    ASSERT_EQ(got.inputsAfter.size(), want.inputsAfter.size());
    for (size_t k = 0; k < got.inputsAfter.size(); ++k)
        ASSERT_TRUE(sameBits(got.inputsAfter[k], want.inputsAfter[k])) << "input " << k + 1;
    ASSERT_EQ(got.hasOutput, want.hasOutput);
    ASSERT_EQ(got.outRows, want.outRows);
    ASSERT_EQ(got.outCols, want.outCols);
    ASSERT_TRUE(sameBits(got.out, want.out));
}

}  // namespace

TEST(Concurrency, AllPluginsAtOnceEqualSerialCalls) {
    std::vector<std::string> names;
    for (const std::string& name : kPlugins)
        if (pluginBuilt(name)) names.push_back(name);
    ASSERT_FALSE(names.empty()) << "no plug-in file found in " << pluginPath("");
    for (const std::string& name : names) loadPlugin(name);  // open the files before the threads start

    constexpr int kThreads = 6;
    constexpr int kIterations = 60;
    auto seedOf = [](int t, int i, size_t p) {
        return 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(t * 100003 + i * 17 + static_cast<int>(p) + 1);
    };
    auto jobsOf = [&](int t) {
        // Each thread calls every plug-in in turn, starting at a different one.
        std::vector<Job> jobs;
        for (int i = 0; i < kIterations; ++i)
            for (size_t p = 0; p < names.size(); ++p) {
                const size_t which = (p + static_cast<size_t>(t)) % names.size();
                jobs.push_back(makeJob(names[which], seedOf(t, i, which)));
            }
        return jobs;
    };

    // Serial: every thread's calls, one after another, on this thread.
    std::vector<std::vector<Outcome>> serial(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        std::vector<Job> jobs = jobsOf(t);
        for (Job& job : jobs) serial[t].push_back(runJob(job));
    }

    // Concurrent: the same calls on arrays of their own, all threads at once,
    // released together.
    std::vector<std::vector<Job>> jobs(kThreads);
    for (int t = 0; t < kThreads; ++t) jobs[t] = jobsOf(t);
    std::vector<std::vector<Outcome>> concurrent(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (Job& job : jobs[t]) concurrent[t].push_back(runJob(job));
        });
    for (std::thread& th : threads) th.join();

    size_t calls = 0, rejected = 0;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(concurrent[t].size(), serial[t].size());
        for (size_t j = 0; j < serial[t].size(); ++j) {
            const std::string what = "thread " + std::to_string(t) + " call " + std::to_string(j) + " (" +
                                     jobs[t][j].plugin + ")";
            Outcome want = serial[t][j];
            // bufferLocation reports where this run's own array lies.
            if (jobs[t][j].plugin == "bufferLocation" && !want.rejected)
                want.out = {locationNumber(jobs[t][j].inputs[0])};
            expectSame(concurrent[t][j], want, what);
            ++calls;
            rejected += want.rejected;
        }
    }
    // Both kinds of call ran: accepted ones and rejected ones.
    EXPECT_GT(rejected, 0u);
    EXPECT_LT(rejected, calls);
}
