/*
 * Times the string class and the string pool on short, realistic texts. Inputs are built before
 * each loop, so only the named operation and the release of its result are measured, and
 * DoNotOptimize keeps the compiler from dropping results that nothing reads. The pool benchmarks
 * intern their names beforehand and hold the handles, so the timed calls look up names that are
 * already there.
 */
#include "utils/text/String.h"
#include "utils/text/StringPool.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

void BM_StringCopy(benchmark::State& state)
{
    const zeq::String s("Some/Element/Path/Name");
    for (auto _ : state)
    {
        zeq::String copy = s;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StringCopy);

void BM_StringEquality(benchmark::State& state)
{
    const zeq::String a("MagneticHardness");
    // Same length as the other and different only in the last of 16 characters, so neither the
    // length nor an early mismatch settles the comparison.
    const zeq::String b("MagneticHardnesz");
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_StringEquality);

void BM_StringNaturalCompare(benchmark::State& state)
{
    const zeq::String a("Piano C4 velocity 127 take 10.wav");
    // The texts part at 10 against 9: plain character order puts 10 first, numeric order puts 9
    // first.
    const zeq::String b("Piano C4 velocity 127 take 9.wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b, false));
}
BENCHMARK(BM_StringNaturalCompare);

void BM_StringArgFormat(benchmark::State& state)
{
    const zeq::String format("Couldn't load the file '%1' (%2 of %3)");
    const zeq::String file("Samples/Kick 01.wav");
    for (auto _ : state)
    {
        // Three chained substitutions, so the cost of the intermediate strings is included.
        zeq::String s = format.arg(file).argInt(3).argInt(12);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StringArgFormat);

void BM_StringNumberFloat(benchmark::State& state)
{
    float v = 0.0f;
    for (auto _ : state)
    {
        zeq::String s = zeq::String::numberFloat(v, 2);
        benchmark::DoNotOptimize(s);
        // A new value for each pass: 0, 0.37, 0.74 and so on.
        v += 0.37f;
    }
}
BENCHMARK(BM_StringNumberFloat);

void BM_StringToDouble(benchmark::State& state)
{
    // Blanks at both ends and a comma in place of the decimal point, so the timing covers more
    // than plain digits.
    const zeq::String text(" 1234,5678 ");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toDouble());
}
BENCHMARK(BM_StringToDouble);

void BM_PoolInternExisting(benchmark::State& state)
{
    const zeq::PooledString keep = zeq::StringPool::intern("Tremolo");
    const zeq::String name("Tremolo");
    for (auto _ : state)
    {
        zeq::PooledString h = zeq::StringPool::intern(name);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_PoolInternExisting);

void BM_PoolInternAmong1000(benchmark::State& state)
{
    std::vector<zeq::PooledString> keep;
    std::vector<zeq::String> names;
    for (int i = 0; i < 1000; ++i)
    {
        names.push_back(zeq::String("Element %1").arg(i));
        keep.push_back(zeq::StringPool::intern(names.back()));
    }
    size_t i = 0;
    for (auto _ : state)
    {
        zeq::PooledString h = zeq::StringPool::intern(names[i]);
        benchmark::DoNotOptimize(h);
        // Walks the names in turn and wraps from 999 to 0, so successive lookups never ask for the
        // same name.
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_PoolInternAmong1000);

void BM_PoolHandleCopy(benchmark::State& state)
{
    const zeq::PooledString h = zeq::StringPool::intern("Wendrel");
    for (auto _ : state)
    {
        zeq::PooledString copy = h;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_PoolHandleCopy);

} // namespace
