#include "engine/samples/Interpolation.h"

#include "engine/samples/InterpolationKernels.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zeq
{

namespace
{
constexpr float int16Scale = 1.0f / 32768.0f;

template <typename T> constexpr float scaleOf() noexcept
{
    return sizeof(T) == 2 ? int16Scale : 1.0f;
}

inline int64_t floorIndex(double p) noexcept
{
    return (int64_t)std::floor(p);
}

bool validMode(int mode) noexcept
{
    return mode == interpolationNearest || mode == interpolationLinear || mode == interpolationCubic;
}

// count values of each channel from frame p on, converted.
template <typename T>
void copyInterleaved(const T* frames, int64_t p, uint32_t count, float** outputs, uint32_t channels)
{
    const T* s = frames + p * (int64_t)channels;
    for (uint32_t c = 0; c < channels; ++c)
    {
        float* out = outputs[c];
        const T* in = s + c;
        for (uint32_t k = 0; k < count; ++k, in += channels)
            out[k] = (float)*in * scaleOf<T>();
    }
}

template <typename T>
void nearestInterleaved(const T* frames, double& p, double speed, uint32_t count, float** outputs,
                        uint32_t channels)
{
    for (uint32_t k = 0; k < count; ++k, p += speed)
    {
        const T* s = frames + floorIndex(p + 0.5) * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
            outputs[c][k] = (float)s[c] * scaleOf<T>();
    }
}

template <typename T>
void cubicInterleaved(const T* frames, double start, double speed, uint32_t count, float** outputs,
                      uint32_t channels)
{
    constexpr float scale = scaleOf<T>();
    for (uint32_t k = 0; k < count; ++k)
    {
        const double pk = start + (double)k * speed;
        const int64_t i = floorIndex(pk);
        const float t = (float)(pk - (double)i);
        const T* s = frames + i * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float a = (float)s[c - (int64_t)channels] * scale;
            const float b = (float)s[c] * scale;
            const float cc = (float)s[c + channels] * scale;
            const float d = (float)s[c + 2 * channels] * scale;
            outputs[c][k] =
                (((a - 2.5f * b + 2.0f * cc - 0.5f * d) + (1.5f * (b - cc) + 0.5f * (d - a)) * t) * t +
                 0.5f * (cc - a)) *
                    t +
                b;
        }
    }
}

template <typename T>
void linearInterleaved(const T* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels)
{
    if ((channels == 1 || channels == 2) && interpolation::vectorKernelAvailable())
        position = interpolation::linearVector(frames, channels, position, speed, count, outputs);
    else
        position = interpolation::linearScalar(frames, channels, position, speed, count, outputs);
}
} // namespace

namespace interpolation
{

bool vectorKernelAvailable() noexcept
{
#if defined(__SSE2__)
    static const bool available = __builtin_cpu_supports("sse2");
    return available;
#else
    return false;
#endif
}

template <typename T>
double linearScalar(const T* frames, uint32_t channels, double p, double speed, uint32_t count,
                    float* const* outputs) noexcept
{
    constexpr float scale = scaleOf<T>();
    for (uint32_t k = 0; k < count; ++k, p += speed)
    {
        const int64_t i = floorIndex(p);
        const float t = (float)(p - (double)i);
        const T* s = frames + i * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float a = (float)s[c];
            const float b = (float)s[c + channels];
            outputs[c][k] = (a + (b - a) * t) * scale;
        }
    }
    return p;
}

#if defined(__SSE2__)
namespace
{
// One lane of a mono channel: its frame and the next one, in the low half.
inline void loadPair(const float* s, __m128& v) noexcept
{
    double pair;
    std::memcpy(&pair, s, sizeof pair);
    v = _mm_castpd_ps(_mm_set_sd(pair));
}

template <typename T> struct Lanes;

template <> struct Lanes<float>
{
    // [a0 a1 a2 a3] and [b0 b1 b2 b3] of a mono channel.
    static void mono(const float* base, const int (&i)[4], __m128& a, __m128& b) noexcept
    {
        __m128 p0, p1, p2, p3;
        loadPair(base + i[0], p0);
        loadPair(base + i[1], p1);
        loadPair(base + i[2], p2);
        loadPair(base + i[3], p3);
        const __m128 p01 = _mm_movelh_ps(p0, p1);
        const __m128 p23 = _mm_movelh_ps(p2, p3);
        a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // One lane of a stereo pair of frames: [La Ra Lb Rb].
    static __m128 stereo(const float* base, int i) noexcept { return _mm_loadu_ps(base + 2 * i); }
};

template <> struct Lanes<short>
{
    static void mono(const short* base, const int (&i)[4], __m128& a, __m128& b) noexcept
    {
        int32_t pair[4];
        for (int j = 0; j < 4; ++j)
            std::memcpy(&pair[j], base + i[j], sizeof(int32_t));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
        a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
        b = _mm_cvtepi32_ps(_mm_srai_epi32(v, 16));
    }
    static __m128 stereo(const short* base, int i) noexcept
    {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + 2 * i));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
};

inline void indexesAndFractions(__m128d o01, __m128d o23, int (&i)[4], __m128& t) noexcept
{
    const __m128i i01 = _mm_cvttpd_epi32(o01);
    const __m128i i23 = _mm_cvttpd_epi32(o23);
    const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(o01, _mm_cvtepi32_pd(i01)));
    const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(o23, _mm_cvtepi32_pd(i23)));
    t = _mm_movelh_ps(t01, t23);
    const __m128i all = _mm_unpacklo_epi64(i01, i23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), all);
}
} // namespace
#endif

template <typename T>
double linearVector(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                    float* const* outputs) noexcept
{
#if defined(__SSE2__)
    const uint32_t groups = count / 4;
    const double end = start + (double)count * speed;
    // The offsets are 32-bit lane indexes relative to the base frame.
    if ((channels != 1 && channels != 2) || groups == 0 ||
        std::fabs((double)count * speed) + 8.0 > 2147483647.0)
    {
        linearScalar(frames, channels, start, speed, count, outputs);
        return end;
    }
    const int64_t baseFrame = speed > 0.0 ? floorIndex(start) : floorIndex(std::max(end, 0.0));
    const T* base = frames + baseFrame * (int64_t)channels;
    const double offset = start - (double)baseFrame;
    __m128d o01 = _mm_set_pd(offset + speed, offset);
    __m128d o23 = _mm_set_pd(offset + 3.0 * speed, offset + 2.0 * speed);
    const __m128d step = _mm_set1_pd(4.0 * speed);
    const __m128 scale = _mm_set1_ps(scaleOf<T>());
    int i[4];
    __m128 t;
    if (channels == 1)
    {
        float* out = outputs[0];
        for (uint32_t g = 0; g < groups; ++g, out += 4)
        {
            indexesAndFractions(o01, o23, i, t);
            __m128 a, b;
            Lanes<T>::mono(base, i, a, b);
            _mm_storeu_ps(out, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), t), a), scale));
            o01 = _mm_add_pd(o01, step);
            o23 = _mm_add_pd(o23, step);
        }
    }
    else
    {
        float* left = outputs[0];
        float* right = outputs[1];
        for (uint32_t g = 0; g < groups; ++g, left += 4, right += 4)
        {
            indexesAndFractions(o01, o23, i, t);
            // Rows [La Ra Lb Rb] per lane become columns La, Ra, Lb, Rb over the four lanes.
            __m128 r0 = Lanes<T>::stereo(base, i[0]);
            __m128 r1 = Lanes<T>::stereo(base, i[1]);
            __m128 r2 = Lanes<T>::stereo(base, i[2]);
            __m128 r3 = Lanes<T>::stereo(base, i[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(left, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(r2, r0), t), r0), scale));
            _mm_storeu_ps(right, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(r3, r1), t), r1), scale));
            o01 = _mm_add_pd(o01, step);
            o23 = _mm_add_pd(o23, step);
        }
    }
    const uint32_t done = groups * 4;
    if (done < count)
    {
        float* rest[2] = {outputs[0] + done, channels == 2 ? outputs[1] + done : nullptr};
        linearScalar(frames, channels, start + (double)done * speed, speed, count - done, rest);
    }
    return end;
#else
    linearScalar(frames, channels, start, speed, count, outputs);
    return start + (double)count * speed;
#endif
}

template double linearScalar<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearScalar<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearVector<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearVector<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;

} // namespace interpolation

template <typename T>
void interpolateFrames(const T* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels, int mode)
{
    if (!validMode(mode))
        return;
    const double p = position;
    if (speed == 1.0 && p == std::floor(p))
    {
        copyInterleaved(frames, (int64_t)p, count, outputs, channels);
        position = p + count;
        return;
    }
    switch (mode)
    {
    case interpolationNearest:
        nearestInterleaved(frames, position, speed, count, outputs, channels);
        break;
    case interpolationLinear:
        linearInterleaved(frames, position, speed, count, outputs, channels);
        break;
    default:
        cubicInterleaved(frames, p, speed, count, outputs, channels);
        position = p + (double)count * speed;
        break;
    }
}

template <typename T>
void interpolateChannels(const T** channelFrames, double& position, double speed, uint32_t count,
                         float** outputs, uint32_t channels, int mode)
{
    if (!validMode(mode))
        return;
    const double p = position;
    if (speed == 1.0 && p == std::floor(p))
    {
        for (uint32_t c = 0; c < channels; ++c)
            copyInterleaved(channelFrames[c], (int64_t)p, count, outputs + c, 1);
        position = p + count;
        return;
    }
    constexpr float scale = scaleOf<T>();
    switch (mode)
    {
    case interpolationNearest:
    {
        double q = p;
        for (uint32_t k = 0; k < count; ++k, q += speed)
        {
            const int64_t i = floorIndex(q + 0.5);
            for (uint32_t c = 0; c < channels; ++c)
                outputs[c][k] = (float)channelFrames[c][i] * scale;
        }
        position = q;
        break;
    }
    case interpolationLinear:
        if (interpolation::vectorKernelAvailable())
        {
            for (uint32_t c = 0; c < channels; ++c)
                interpolation::linearVector(channelFrames[c], 1, p, speed, count, outputs + c);
            position = p + (double)count * speed;
        }
        else
        {
            double q = p;
            for (uint32_t k = 0; k < count; ++k, q += speed)
            {
                const int64_t i = floorIndex(q);
                const float t = (float)(q - (double)i);
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float a = (float)channelFrames[c][i];
                    const float b = (float)channelFrames[c][i + 1];
                    outputs[c][k] = (a + (b - a) * t) * scale;
                }
            }
            position = q;
        }
        break;
    default:
        for (uint32_t c = 0; c < channels; ++c)
            cubicInterleaved(channelFrames[c], p, speed, count, outputs + c, 1);
        position = p + (double)count * speed;
        break;
    }
}

template <typename T>
void interpolateFramesCrossfade(const T* frames, double& position, double speed, uint32_t count,
                                float** outputs, uint32_t channels, const float* fadeIn, const float* fadeOut,
                                uint32_t loopLength, uint32_t fadeStart, int mode, ScratchArena* arena)
{
    if (!validMode(mode) || arena == nullptr)
        return;
    ScopedArenaMark mark(*arena);
    const size_t padded = ((size_t)count + 3) & ~size_t{3};
    auto* gainIn = static_cast<float*>(arena->allocate(count * sizeof(float)));
    auto* gainOut = static_cast<float*>(arena->allocate(count * sizeof(float)));
    auto** current = static_cast<float**>(arena->allocate(channels * sizeof(float*)));
    auto** earlier = static_cast<float**>(arena->allocate(channels * sizeof(float*)));
    for (uint32_t c = 0; c < channels; ++c)
    {
        current[c] = static_cast<float*>(arena->allocate(padded * sizeof(float)));
        earlier[c] = static_cast<float*>(arena->allocate(padded * sizeof(float)));
    }

    double h = position - (double)fadeStart;
    for (uint32_t k = 0; k < count; ++k, h += speed)
    {
        const int64_t i = std::max<int64_t>(floorIndex(h), 0);
        gainIn[k] = fadeIn[i];
        gainOut[k] = fadeOut[i];
    }

    double atPosition = position;
    double loopEarlier = position - (double)loopLength;
    interpolateFrames(frames, atPosition, speed, count, current, channels, mode);
    interpolateFrames(frames, loopEarlier, speed, count, earlier, channels, mode);
    for (uint32_t c = 0; c < channels; ++c)
    {
        vecMultiply3(count, earlier[c], gainIn, outputs[c]);
        vecAddProduct(count, current[c], gainOut, outputs[c]);
    }
    position = atPosition;
}

void interpolateLinear(const float* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels)
{
    linearInterleaved(frames, position, speed, count, outputs, channels);
}

template void interpolateFrames<short>(const short*, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateFrames<float>(const float*, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateChannels<short>(const short**, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateChannels<float>(const float**, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateFramesCrossfade<short>(const short*, double&, double, uint32_t, float**, uint32_t,
                                                const float*, const float*, uint32_t, uint32_t, int,
                                                ScratchArena*);
template void interpolateFramesCrossfade<float>(const float*, double&, double, uint32_t, float**, uint32_t,
                                                const float*, const float*, uint32_t, uint32_t, int,
                                                ScratchArena*);

} // namespace zeq
