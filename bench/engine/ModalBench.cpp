// Costs of the modal banks and the bowed string at 48 kHz in blocks of 256 frames.
//
// ModalBankFamily: one bank of each processor family at 128, 1024 and 20000 modes, one input into
// two outputs. FamilyRatio reports each family's cost against the plain family at 1024 modes.
// Stated ceiling: on an AVX2 machine the avx2 family costs at most 0.5 of the plain family there.
//
// ModalBankMultiCore: 20000 modes in slices of 128 with 0, 2 and 4 workers, against one bank
// holding every mode (ModalBankFamily at 20000 with the family this machine takes).
//
// BowedStringVoice: one second of one bowed-string voice at 48 kHz.
//
// PlateBankPasses: the plate's 6000 modes at Quality Medium as it lays them out (slices of 128,
// two inputs, two outputs, blocks of 512) on the family this machine takes, run in passes of
// frames and one frame at a time (the earlier loop, kept as the reference) in turn; ns per stereo
// frame of each, the ratio, and identical (1 when both gave the same bits).

#include "engine/oscillators/modal/BowedStringOscillatorModal.h"
#include "engine/oscillators/modal/ModalBank.h"
#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr std::uint32_t frames = 256;
constexpr double familyCeiling = 0.5;

void loadModes(zeq::IModalBank& bank, std::uint32_t count)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    bank.setNumModes(count);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const double f = 30.0 * std::pow(600.0, unit(rng));
        const double r = std::exp(-6.9 / (0.5 + 3.0 * unit(rng)) / 48000.0);
        const double pole[2] = {r * std::cos(2.0 * M_PI * f / 48000.0), r * std::sin(2.0 * M_PI * f / 48000.0)};
        bank.setModeCoefficients(k, pole);
        bank.setInputGain(k, 0, unit(rng) - 0.5);
        bank.setOutputGain(k, 0, 0.001 * (unit(rng) - 0.5));
        bank.setOutputGain(k, 1, 0.001 * (unit(rng) - 0.5));
    }
}

struct BankRig
{
    std::vector<float> in = std::vector<float>(frames), left = std::vector<float>(frames),
                       right = std::vector<float>(frames);
    BankRig()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& v : in)
            v = u(rng);
    }
    void run(zeq::IModalBank& bank)
    {
        const float* ins[1] = {in.data()};
        float* outs[2] = {left.data(), right.data()};
        bank.process(outs, ins, frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
};

// range(0): family (0 scalar, 1 sse, 2 avx, 3 avx2); range(1): modes.
void BM_ModalBankFamily(benchmark::State& state)
{
    const auto family = static_cast<zeq::ModalBankFamily>(state.range(0));
    if (!zeq::ModalBank::runs(family))
    {
        state.SkipWithError("family not run by this processor");
        return;
    }
    const auto modes = static_cast<std::uint32_t>(state.range(1));
    zeq::ModalBank bank(1, 2, modes, family);
    loadModes(bank, modes);
    BankRig rig;
    for (auto _ : state)
        rig.run(bank);
    state.SetLabel(zeq::ModalBank::familyName(family));
    state.SetItemsProcessed(state.iterations() * frames * modes);
}
BENCHMARK(BM_ModalBankFamily)->ArgsProduct({{0, 1, 2, 3}, {128, 1024, 20000}});

double secondsOf(zeq::IModalBank& bank, BankRig& rig, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        rig.run(bank);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// range(0): family against the plain one, both at 1024 modes.
void BM_FamilyRatio(benchmark::State& state)
{
    const auto family = static_cast<zeq::ModalBankFamily>(state.range(0));
    if (!zeq::ModalBank::runs(family))
    {
        state.SkipWithError("family not run by this processor");
        return;
    }
    zeq::ModalBank bank(1, 2, 1024, family);
    zeq::ModalBank plain(1, 2, 1024, zeq::ModalBankFamily::Scalar);
    loadModes(bank, 1024);
    loadModes(plain, 1024);
    BankRig rig;
    double wide = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        wide += secondsOf(bank, rig, 16);
        reference += secondsOf(plain, rig, 16);
    }
    state.SetLabel(zeq::ModalBank::familyName(family));
    state.counters["ratio"] = wide / reference;
    if (family == zeq::ModalBankFamily::Avx2)
        state.counters["ceiling"] = familyCeiling;
}
BENCHMARK(BM_FamilyRatio)->DenseRange(1, 3);

// range(0): workers.
void BM_ModalBankMultiCore(benchmark::State& state)
{
    const auto workers = static_cast<std::uint32_t>(state.range(0));
    zeq::ModalBankMultiCore bank(1, 2, 20000, workers, 128, frames);
    loadModes(bank, 20000);
    BankRig rig;
    for (auto _ : state)
        rig.run(bank);
    state.SetItemsProcessed(state.iterations() * frames * 20000);
}
BENCHMARK(BM_ModalBankMultiCore)->Arg(0)->Arg(2)->Arg(4)->UseRealTime();

void BM_ModalBankOneBank20000(benchmark::State& state)
{
    zeq::ModalBank bank(1, 2, 20000);
    loadModes(bank, 20000);
    BankRig rig;
    for (auto _ : state)
        rig.run(bank);
    state.SetLabel(zeq::ModalBank::familyName(bank.getFamily()));
    state.SetItemsProcessed(state.iterations() * frames * 20000);
}
BENCHMARK(BM_ModalBankOneBank20000)->UseRealTime();

// One second of one voice (cello C3; range(0): playing mode), 64-frame blocks.
void BM_BowedStringVoice(benchmark::State& state)
{
    constexpr unsigned block = 64;
    zeq::BowedStringOscillatorModal bowed;
    bowed.setIntParameter(zeq::BowedStringOscillatorModal::playingModeId(), static_cast<int>(state.range(0)));
    std::vector<float> out(block);
    float* pointers[1] = {out.data()};
    zeq::Bus bus(1, block, pointers);
    bowed.initialize();
    bowed.setBus(0, &bus);
    bowed.prepareTree(48000.0f, static_cast<int>(block));
    zeq::RenderContext context;
    context.setSampleRate(48000.0f);
    auto* voice = static_cast<zeq::BowedStringOscillatorModalState*>(bowed.getSharedState());
    voice->frequency = 130.81f;
    voice->trigger(context);
    // As the engine renders: a string that rings out reaches no denormal numbers.
    const zeq::DenormalGuard guard;
    for (auto _ : state)
    {
        for (unsigned b = 0; b < 48000 / block; ++b)
            bowed.render(context, *voice, block, pointers);
        benchmark::DoNotOptimize(out.data());
    }
    bowed.setBus(0, nullptr);
    state.SetLabel(zeq::BowGesture::modeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BowedStringVoice)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond);

// The plate's layout: 6000 modes in slices of 128, each slice a bank of its own.
struct PlateSlices
{
    static constexpr std::uint32_t slice = 128;
    static constexpr std::uint32_t modes = 6000;
    static constexpr std::uint32_t block = 512;
    std::vector<std::unique_ptr<zeq::IModalBank>> banks;
    std::vector<float> sum[2] = {std::vector<float>(block), std::vector<float>(block)};
    std::vector<float> part[2] = {std::vector<float>(block), std::vector<float>(block)};

    template <class Make> explicit PlateSlices(Make make)
    {
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (std::uint32_t first = 0; first < modes; first += slice)
        {
            const std::uint32_t count = std::min(slice, modes - first);
            banks.emplace_back(make());
            banks.back()->setNumModes(count);
            for (std::uint32_t k = 0; k < count; ++k)
            {
                const double f = 40.0 * std::pow(500.0, unit(rng));
                const double r = std::exp(-6.9 / (0.3 + 4.0 * unit(rng)) / 48000.0);
                const double pole[2] = {r * std::cos(2.0 * M_PI * f / 48000.0),
                                        r * std::sin(2.0 * M_PI * f / 48000.0)};
                banks.back()->setModeCoefficients(k, pole);
                for (std::uint32_t c = 0; c < 2; ++c)
                {
                    banks.back()->setInputGain(k, c, unit(rng) - 0.5);
                    banks.back()->setOutputGain(k, c, 0.001 * (unit(rng) - 0.5));
                }
            }
        }
    }

    void run(const std::vector<float>& left, const std::vector<float>& right)
    {
        std::fill(sum[0].begin(), sum[0].end(), 0.0f);
        std::fill(sum[1].begin(), sum[1].end(), 0.0f);
        const float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {part[0].data(), part[1].data()};
        for (auto& bank : banks)
        {
            bank->process(outs, ins, block);
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < block; ++i)
                    sum[c][i] += part[c][i];
        }
        benchmark::DoNotOptimize(sum[0].data());
        benchmark::DoNotOptimize(sum[1].data());
    }
};

using Maker = zeq::IModalBank* (*)(std::uint32_t, std::uint32_t, std::uint32_t);

// The family's processor and its frame-by-frame reference.
std::pair<Maker, Maker> makersOf(zeq::ModalBankFamily family)
{
    using namespace zeq::modalbank;
    switch (family)
    {
    case zeq::ModalBankFamily::Avx2:
        return {[](std::uint32_t i, std::uint32_t o, std::uint32_t m) { return avx2::makeProcessor(i, o, m); },
                &avx2::makeFrameByFrameProcessor};
    case zeq::ModalBankFamily::Avx:
        return {[](std::uint32_t i, std::uint32_t o, std::uint32_t m) { return avx::makeProcessor(i, o, m); },
                &avx::makeFrameByFrameProcessor};
    case zeq::ModalBankFamily::Sse:
        return {[](std::uint32_t i, std::uint32_t o, std::uint32_t m) { return sse::makeProcessor(i, o, m); },
                &sse::makeFrameByFrameProcessor};
    case zeq::ModalBankFamily::Scalar:
        break;
    }
    return {[](std::uint32_t i, std::uint32_t o, std::uint32_t m) { return scalar::makeProcessor(i, o, m); },
            &scalar::makeFrameByFrameProcessor};
}

void BM_PlateBankPasses(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    const zeq::ModalBankFamily family = zeq::ModalBank::familyFor(zeq::activeSimdLevel());
    const auto makers = makersOf(family);
    PlateSlices passes([&] { return makers.first(2, 2, PlateSlices::slice); });
    PlateSlices plain([&] { return makers.second(2, 2, PlateSlices::slice); });
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> left(PlateSlices::block), right(PlateSlices::block);
    double seconds[2] = {0.0, 0.0};
    bool identical = true;
    for (auto _ : state)
    {
        for (std::uint32_t i = 0; i < PlateSlices::block; ++i)
        {
            left[i] = u(rng);
            right[i] = u(rng);
        }
        PlateSlices* runs[2] = {&passes, &plain};
        for (int r = 0; r < 2; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            runs[r]->run(left, right);
            seconds[r] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        for (std::uint32_t c = 0; c < 2; ++c)
            identical = identical &&
                        std::memcmp(passes.sum[c].data(), plain.sum[c].data(), PlateSlices::block * sizeof(float)) == 0;
    }
    const double frames = static_cast<double>(state.iterations()) * PlateSlices::block;
    state.SetLabel(zeq::ModalBank::familyName(family));
    state.counters["ns_per_frame"] = 1e9 * seconds[0] / frames;
    state.counters["frame_by_frame_ns_per_frame"] = 1e9 * seconds[1] / frames;
    state.counters["speedup"] = seconds[0] > 0.0 ? seconds[1] / seconds[0] : 0.0;
    state.counters["identical"] = identical ? 1.0 : 0.0;
}
BENCHMARK(BM_PlateBankPasses)->Unit(benchmark::kMillisecond);

} // namespace
