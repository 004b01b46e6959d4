// The modal bank processors for AVX without FMA: eight modes per vector.

#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "engine/oscillators/modal/ModalBankKernel.h"
#include "engine/oscillators/modal/SimdProcessorBase.h"

#include <immintrin.h>

namespace zeq::modalbank::avx
{

namespace
{

// Eight lanes of AVX, multiplications and additions apart.
struct Ops
{
    using V = __m256;
    static constexpr std::uint32_t W = 8;
    // One frame per pass: passes of two ran slower at this width.
    static constexpr std::uint32_t framesPerPass = 1;
    static V zero() { return _mm256_setzero_ps(); }
    static V broadcast(float x) { return _mm256_set1_ps(x); }
    // Loads and stores are the aligned forms: the address must be a multiple of 32 bytes, or the
    // instruction faults.
    static V load(const float* p) { return _mm256_load_ps(p); }
    static void store(float* p, V v) { _mm256_store_ps(p, v); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // Rounds twice, after the product and after the sum, so results can differ in the last bits
    // from a fused multiply-add.
    static V mulAdd(V a, V b, V c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
    static V mulSub(V a, V b, V c) { return _mm256_sub_ps(_mm256_mul_ps(a, b), c); }
    // Slides an eight-lane window over the table so that the first n lanes are all ones. For n = 3
    // it starts at index 5 and reads three -1s, then five 0s. n must be 0 to 8, and the shifting
    // start is why the load is unaligned.
    static V laneMask(std::uint32_t n)
    {
        alignas(32) static constexpr std::int32_t bits[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
        return _mm256_loadu_ps(reinterpret_cast<const float*>(bits + 8 - n));
    }
    static V keep(V v, V mask) { return _mm256_and_ps(v, mask); }
    static float sum(V v)
    {
        // Folds the upper half onto the lower, then adds neighbours twice: lanes 1 to 8 become 6,
        // 8, 10, 12, then 14, 22, 14, 22, then 36.
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }
};

} // namespace

IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena)
{
    return makeFamilyProcessor<Ops, detail::EightLaneBase>(numInputs, numOutputs, maxModes, arena);
}

// Takes no arena and differs from makeProcessor in the loop form it selects.
IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes)
{
    return makeFamilyProcessor<Ops, detail::EightLaneBase, Loop::FrameByFrame>(numInputs, numOutputs, maxModes);
}

} // namespace zeq::modalbank::avx
