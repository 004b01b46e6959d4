/*
 * Checks that a bank split into slices and shared among threads sounds like a single ModalBank, or
 * like the same sliced bank without workers. The same modes and input go into both, and the
 * outputs are compared within a small share of their level, since the slices' sums may be added in
 * another order. Other tests cover the slice arithmetic, the setters for single modes, a worker
 * thread that cannot start, and banks that share one worker pool while several threads render. The
 * helpers randomModes, load, noise and run come from the support header.
 */
#include "engine/oscillators/modal/ModalBank.h"
#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "engine/oscillators/modal/ModalWorkerPool.h"
#include "ModalBankTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace zeq;
using namespace modaltest;

TEST(ModalBankMultiCore, SlicesFollowTheModeCount)
{
    struct Case
    {
        std::uint32_t maxModes, sliceSize, numModes, slices, active;
        std::vector<std::uint32_t> sizes; // of the first slices
    };
    // Slices are allotted for the capacity and rounded up, 20000 / 128 = 156.25 giving 157, but
    // only those the mode count reaches are active. With 129 modes the first slice is full, the
    // second holds 1 and the rest hold none.
    const Case cases[] = {
        {20000, 128, 20000, 157, 157, {128, 128}},
        {20000, 128, 256, 157, 2, {128, 128, 0}},
        {20000, 128, 129, 157, 2, {128, 1, 0}},
        {20000, 128, 0, 157, 0, {0, 0}},
        {1000, 100, 1000, 10, 10, {100, 100}},
        {1000, 100, 1, 10, 1, {1, 0}},
        {100, 128, 100, 1, 1, {100}},
        {0, 128, 0, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.maxModes) + "/" + std::to_string(c.sliceSize) + " with " +
                     std::to_string(c.numModes));
        ModalBankMultiCore bank(1, 1, c.maxModes, 0, c.sliceSize, 64);
        bank.setNumModes(c.numModes);
        EXPECT_EQ(bank.getNumSlices(), c.slices);
        EXPECT_EQ(bank.getActiveSlices(), c.active);
        for (std::uint32_t s = 0; s < c.sizes.size(); ++s)
            EXPECT_EQ(bank.getSliceModes(s), c.sizes[s]) << "slice " << s;
    }
    ModalBankMultiCore big(1, 1, 20000, 0, 128, 64);
    big.setNumModes(20000);
    // The last slice takes what is left over: 20000 - 19968 = 32 modes.
    EXPECT_EQ(big.getSliceModes(156), 20000u - 156u * 128u);
}

TEST(ModalBankMultiCore, NoModesWriteZeros)
{
    ModalBankMultiCore bank(2, 2, 1000, 2, 128, 128);
    // The bank is loaded before its count goes to 0, so the silence below is due to the count and
    // not to missing gains.
    load(bank, randomModes(1000, 1), 2, 2);
    bank.setNumModes(0);
    const auto x = noise(2, 300, 2);
    for (const auto& ch : run(bank, x, 2, 128))
        EXPECT_EQ(maxAbs(ch), 0.0);
}

TEST(ModalBankMultiCore, ThreadedOutputEqualsOneBankHoldingEveryMode)
{
    const std::uint32_t count = 1000;
    const auto modes = randomModes(count, 41);
    for (unsigned inputs : {1u, 2u})
        for (unsigned outputs : {1u, 2u})
        {
            const auto x = noise(inputs, 1500, 42);
            ModalBank one(inputs, outputs, count);
            one.setNumModes(count);
            load(one, modes, inputs, outputs);
            const auto expected = run(one, x, outputs, 200);
            for (std::uint32_t workers : {0u, 1u, 2u, 4u})
            {
                SCOPED_TRACE(std::to_string(inputs) + "x" + std::to_string(outputs) + ", " +
                             std::to_string(workers) + " workers");
                ModalBankMultiCore bank(inputs, outputs, count, workers, 128, 256);
                bank.setNumModes(count);
                load(bank, modes, inputs, outputs);
                // Blocks shorter than the longest leave the sums to be cleared again.
                const auto got = run(bank, x, outputs, workers == 0 ? 256 : 200);
                // Single precision sums depend on the order of adding, and the slices add in a
                // different order from one bank, so the outputs are compared against the peak and
                // not for equality.
                for (unsigned c = 0; c < outputs; ++c)
                {
                    const double peak = maxAbs(expected[c]);
                    ASSERT_GT(peak, 0.01);
                    EXPECT_LE(maxDifference(expected[c], got[c]), 1e-4 * peak) << "output " << c;
                }
                // The calling thread takes slices too, hence workers + 1 counters. The total
                // equals the 8 active slices although several blocks have run, so the counters
                // stand for one block, and no slice of it was skipped or done twice.
                std::uint32_t taken = 0;
                for (std::uint32_t t = 0; t <= workers; ++t)
                    taken += bank.getSlicesTakenBy(t);
                EXPECT_EQ(taken, bank.getActiveSlices());
            }
        }
}

TEST(ModalBankMultiCore, ThePlateFormsSetTheSamePoles)
{
    const auto modes = randomModes(300, 51);
    const auto x = noise(1, 400, 52);
    ModalBankMultiCore a(1, 2, 300, 0, 64, 128);
    ModalBankMultiCore b(1, 2, 300, 0, 64, 128, 48000.0, [] { return static_cast<const void*>(nullptr); });
    EXPECT_EQ(b.getSampleRate(), 48000.0);
    a.setNumModes(300);
    b.setNumModes(300);
    load(a, modes, 1, 2);
    // Sets one mode at a time through the separate setters, where bank a takes the same numbers
    // through load.
    for (std::uint32_t k = 0; k < 300; ++k)
    {
        b.setModeCoefficients(k, modes[k].pole[0], modes[k].pole[1]);
        b.setInputGain(k, 0, modes[k].in[0]);
        b.setOutputGain(k, 0, modes[k].out[0]);
        b.setOutputGain(k, 1, modes[k].out[1]);
    }
    const auto ya = run(a, x, 2, 128);
    const auto yb = run(b, x, 2, 128);
    // Exact equality can be asked for here: both banks have the same slices and no workers, so
    // they do the same sums in the same order.
    EXPECT_EQ(ya, yb);
    EXPECT_GT(maxAbs(ya[1]), 0.01);
}

// Many short blocks with the mode count changing between them, against the same bank run on
// the calling thread alone; then banks made, used once and destroyed at once, in a loop.
TEST(ModalBankMultiCore, ConcurrentStressOfShortBlocksAndChangingCounts)
{
    const std::uint32_t maxModes = 2048;
    const auto modes = randomModes(maxModes, 61);
    for (std::uint32_t workers : {0u, 1u, 2u, 4u})
    {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ModalBankMultiCore reference(2, 2, maxModes, 0, 128, 64);
        ModalBankMultiCore bank(2, 2, maxModes, workers, 128, 64);
        load(reference, modes, 2, 2);
        load(bank, modes, 2, 2);
        // The seed is fixed for each worker count, so a failing run repeats with the same counts
        // and block lengths.
        std::mt19937 rng(62 + workers);
        std::uniform_int_distribution<std::uint32_t> countDraw(0, maxModes);
        std::uniform_int_distribution<std::uint32_t> lengthDraw(1, 64);
        const auto x = noise(2, 64, 63);
        std::vector<float> r0(64), r1(64), b0(64), b1(64);
        double worst = 0.0;
        for (int block = 0; block < 1500; ++block)
        {
            // Both banks get the new count at the same block. The modes carry their state from
            // block to block, so a single block of difference would spoil the rest of the
            // comparison. Jumping counts also make slices fall idle and come back.
            if (block % 7 == 0)
            {
                const std::uint32_t n = countDraw(rng);
                reference.setNumModes(n);
                bank.setNumModes(n);
            }
            const std::uint32_t frames = lengthDraw(rng);
            const float* in[2] = {x[0].data(), x[1].data()};
            float* ro[2] = {r0.data(), r1.data()};
            float* bo[2] = {b0.data(), b1.data()};
            reference.process(ro, in, frames);
            bank.process(bo, in, frames);
            for (std::uint32_t f = 0; f < frames; ++f)
            {
                // The 1 makes the error absolute for quiet samples and relative for loud ones, and
                // keeps the division away from zero.
                const double scale = 1.0 + std::fabs(r0[f]) + std::fabs(r1[f]);
                worst = std::max(worst, (std::fabs(r0[f] - b0[f]) + std::fabs(r1[f] - b1[f])) / scale);
            }
        }
        EXPECT_LE(worst, 1e-4);
        std::printf("%u workers: largest relative difference %.3g\n", workers, worst);
    }

    for (int round = 0; round < 100; ++round)
    {
        // Runs through 0 to 4 workers. Every third round destroys its bank without a block, so the
        // workers have to stop cleanly even if they were given no work.
        const std::uint32_t workers = static_cast<std::uint32_t>(round % 5);
        ModalBankMultiCore bank(1, 1, 512, workers, 64, 32);
        if (round % 3 != 0)
        {
            bank.setNumModes(static_cast<std::uint32_t>(round * 7 % 512));
            load(bank, randomModes(8, static_cast<unsigned>(round)), 1, 1);
            const std::vector<std::vector<float>> x(1, std::vector<float>(32, 0.5f));
            run(bank, x, 1, 32);
        }
        // Destroyed right after its block, or without one.
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by macros, Clang through __has_feature. That one is asked in a
// nested condition, as a compiler without it could not parse the call even behind a defined()
// test.
#define ZEQ_SANITIZED_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEQ_SANITIZED_ADDRESS_SPACE 1
#endif
#endif

namespace
{

// Every thread has a directory named by its number under /proc/self/task, so the entries that
// begin with a dot are left out. If the list cannot be opened the result is 0, which the caller
// does not take for a single thread.
std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// A joined thread leaves the task list a moment after its join returns (the kernel wakes the
// joiner before it unlinks the task), so on a busy machine the count is read until it settles.
bool onlyTheMainThreadRemains()
{
    // Waits ten seconds or a little more before giving up, and returns at once when the count is
    // already 1.
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        if (threadsOfThisProcess() == 1)
            return true;
        usleep(1000);
    }
    return false;
}

// Room for a few thread stacks whatever stack size the machine's limits give new threads.
rlim_t headroomForAFewStacks()
{
    // Used if the default attributes cannot be read.
    std::size_t stack = 8u << 20;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0)
    {
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    }
    // At 8 MiB a stack the 40 MiB cap applies and leaves room for 5 at most; at 1 MiB the room is
    // 16 stacks. Either way the 64 workers asked for below cannot all start.
    return static_cast<rlim_t>(std::min<std::size_t>(40u << 20, 16 * stack));
}

} // namespace

// A child process whose address space has room for a few thread stacks only: the bank's
// constructor must fail with the thread library's system error and leave no worker behind.
TEST(ModalBankMultiCoreDeathTest, AWorkerThatCannotStartStopsTheOnesStartedAndThrows)
{
#ifdef ZEQ_SANITIZED_ADDRESS_SPACE
    GTEST_SKIP() << "the sanitizer's own address space reservations leave no room for the limit";
#else
    // In this style the child starts the test program afresh instead of going on from a fork, so
    // it does not inherit the state of threads that other tests used. The limit applies to the
    // child alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r"))
            {
                // The first number in statm is the whole address space in pages. The limit is set
                // to that plus the headroom, because a fixed figure might already be below what
                // the process uses.
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroomForAFewStacks();
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                std::_Exit(5);
            int code = 2;
            try
            {
                // The exit code tells the outcomes apart: 0 for the expected error with no thread
                // left, 2 if the bank was built after all, 3 if workers remain, 4 for another
                // exception and 5 if the limit could not be set.
                ModalBankMultiCore bank(1, 1, 256, 64, 128, 64);
            }
            catch (const std::system_error&)
            {
                // The destructor does not run for an object whose constructor threw, so the
                // workers already started have to be stopped and joined before the exception gets
                // here.
                code = onlyTheMainThreadRemains() ? 0 : 3;
            }
            catch (...)
            {
                code = 4;
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Banks of one shared pool, rendered at once by threads of their own (two engines on two audio
// threads): each renders as one bank holding every mode, and the pool starts no threads per bank.
TEST(ModalBankMultiCore, ConcurrentBanksOfOneWorkerPoolRenderAsOneBankEach)
{
    const std::uint32_t count = 1000;
    auto pool = std::make_shared<ModalWorkerPool>(3);
    ASSERT_EQ(pool->getWorkerCount(), 3u);
    constexpr int banks = 3;
    // Sized before the threads start, so each thread writes to its own element and the vector does
    // not move under the others.
    std::vector<std::vector<std::vector<float>>> expected(banks), got(banks);
    std::vector<std::vector<std::vector<float>>> inputs(banks);
    std::vector<std::unique_ptr<ModalBankMultiCore>> pooled;
    for (int b = 0; b < banks; ++b)
    {
        const auto modes = randomModes(count, 50 + static_cast<unsigned>(b));
        inputs[b] = noise(2, 3000, 60 + static_cast<unsigned>(b));
        ModalBank one(2, 2, count);
        one.setNumModes(count);
        load(one, modes, 2, 2);
        expected[b] = run(one, inputs[b], 2, 200);
        pooled.push_back(std::make_unique<ModalBankMultiCore>(2u, 2u, count, pool, 128u, 256u, 48000.0,
                                                              [] { return static_cast<const void*>(nullptr); }));
        // A bank reports all the workers of the pool, not a share divided among the banks.
        EXPECT_EQ(pooled.back()->getNumWorkers(), 3u);
        EXPECT_EQ(pooled.back()->getPool(), pool.get());
        pooled.back()->setNumModes(count);
        load(*pooled.back(), modes, 2, 2);
    }
    std::vector<std::thread> audio;
    for (int b = 0; b < banks; ++b)
        audio.emplace_back([&, b] { got[b] = run(*pooled[b], inputs[b], 2, 200); });
    // The results may be read only after the joins, which also order the threads' writes before
    // the checks below.
    for (std::thread& t : audio)
        t.join();
    for (int b = 0; b < banks; ++b)
        for (unsigned c = 0; c < 2; ++c)
        {
            const double peak = maxAbs(expected[b][c]);
            ASSERT_GT(peak, 0.01);
            EXPECT_LE(maxDifference(expected[b][c], got[b][c]), 1e-4 * peak) << "bank " << b << ", output " << c;
        }
    // Destroys the banks while the test still holds the pool, so they go before the workers they
    // rendered with.
    pooled.clear();
    // Made without a pool, a bank renders alone.
    ModalBankMultiCore alone(1, 1, count, std::shared_ptr<ModalWorkerPool>(), 128, 64, 48000.0, {});
    EXPECT_EQ(alone.getNumWorkers(), 0u);
    EXPECT_EQ(alone.getPool(), nullptr);
}
