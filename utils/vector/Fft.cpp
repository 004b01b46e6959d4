#include "utils/vector/Fft.h"

#include <cstring>
#include <fftw3.h>
#include <mutex>

namespace zeq
{

namespace
{

// FFTW's planner (creation and destruction of plans) is not thread-safe; executing plans is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes)
{
    auto x = reinterpret_cast<std::uintptr_t>(a);
    auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// A caller array can stand in for the planned one when FFTW sees the same alignment.
bool usable(const float* p)
{
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

} // namespace

std::unique_ptr<IppFft> IppFft::create(int order)
{
    if (order < 1 || order > maxOrder)
        return nullptr;
    std::unique_ptr<IppFft> fft(new IppFft());
    fft->order = order;
    fft->size = 1u << order;
    const int n = static_cast<int>(fft->size);
    fft->realWork = fftwf_alloc_real(fft->size);
    fft->spectrumWork = fftwf_alloc_real(fft->size + 2);
    if (fft->realWork == nullptr || fft->spectrumWork == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        auto* spectrum = reinterpret_cast<fftwf_complex*>(fft->spectrumWork);
        fft->forwardPlan = fftwf_plan_dft_r2c_1d(n, fft->realWork, spectrum, FFTW_ESTIMATE);
        fft->inversePlan = fftwf_plan_dft_c2r_1d(n, spectrum, fft->realWork, FFTW_ESTIMATE);
        fft->preservingInversePlan =
            fftwf_plan_dft_c2r_1d(n, spectrum, fft->realWork, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    }
    if (fft->forwardPlan == nullptr || fft->inversePlan == nullptr || fft->preservingInversePlan == nullptr)
        return nullptr;
    return fft;
}

IppFft::~IppFft()
{
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
        if (preservingInversePlan != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(preservingInversePlan));
    }
    fftwf_free(realWork);
    fftwf_free(spectrumWork);
}

void IppFft::forward(const float* src, float* dst)
{
    const std::size_t realBytes = std::size_t(size) * sizeof(float);
    const std::size_t spectrumBytes = realBytes + 2 * sizeof(float);
    auto plan = static_cast<fftwf_plan>(forwardPlan);
    const float* in = src;
    if (!usable(src) || overlaps(src, realBytes, dst, spectrumBytes))
    {
        std::memcpy(realWork, src, realBytes);
        in = realWork;
    }
    // The r2c plan does not touch its input, so the caller's array can be used directly.
    if (usable(dst))
    {
        fftwf_execute_dft_r2c(plan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(dst));
    }
    else
    {
        fftwf_execute_dft_r2c(plan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(spectrumWork));
        std::memcpy(dst, spectrumWork, spectrumBytes);
    }
    dst[1] = 0.0f;
    dst[size + 1] = 0.0f;
}

void IppFft::inverse(const float* src, float* dst)
{
    // c2r overwrites its input, so the spectrum is always copied; the 1/N scale (a power of two,
    // hence exact) rides on that copy.
    const float scale = 1.0f / static_cast<float>(size);
    const std::uint32_t count = size + 2;
    for (std::uint32_t i = 0; i < count; ++i)
        spectrumWork[i] = src[i] * scale;
    // Only the real parts of DC and Nyquist take part in a real signal.
    spectrumWork[1] = 0.0f;
    spectrumWork[size + 1] = 0.0f;
    auto plan = static_cast<fftwf_plan>(inversePlan);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(spectrumWork);
    if (usable(dst))
    {
        fftwf_execute_dft_c2r(plan, spectrum, dst);
    }
    else
    {
        fftwf_execute_dft_c2r(plan, spectrum, realWork);
        std::memcpy(dst, realWork, std::size_t(size) * sizeof(float));
    }
}

bool IppFft::acceptsConcurrent(const float* src, const float* dst) const
{
    // The larger extent on both sides: the pair must suit both directions.
    const std::size_t spectrumBytes = (std::size_t(size) + 2) * sizeof(float);
    return src != nullptr && dst != nullptr && usable(src) && usable(dst) &&
           !overlaps(src, spectrumBytes, dst, spectrumBytes);
}

void IppFft::forwardConcurrent(const float* src, float* dst) const
{
    if (!acceptsConcurrent(src, dst))
        return;
    // New-array execution of a plan is thread-safe; the r2c plan reads its input only.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan), const_cast<float*>(src),
                          reinterpret_cast<fftwf_complex*>(dst));
    dst[1] = 0.0f;
    dst[size + 1] = 0.0f;
}

void IppFft::inverseConcurrent(const float* src, float* dst) const
{
    if (!acceptsConcurrent(src, dst))
        return;
    // The imaginary parts of DC and Nyquist are ignored by the c2r transform.
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(preservingInversePlan),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(src)), dst);
    const float scale = 1.0f / static_cast<float>(size);
    for (std::uint32_t i = 0; i < size; ++i)
        dst[i] *= scale;
}

void IppFft::inverseConsumingConcurrent(float* src, float* dst) const
{
    if (!acceptsConcurrent(src, dst))
        return;
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan), reinterpret_cast<fftwf_complex*>(src), dst);
    const float scale = 1.0f / static_cast<float>(size);
    for (std::uint32_t i = 0; i < size; ++i)
        dst[i] *= scale;
}

} // namespace zeq
