// The ceiling loops on AVX2: four doubles a vector, 16 registers, the test's
// mask a vector subtracted from the count, the branch on a movemask. Built
// with -mavx2 only, so no multiply-add can be emitted.
#include <immintrin.h>

#include <cstdint>

namespace {

struct Set {
    typedef __m256d V;
    typedef __m256i I;
    typedef __m256d M;
    static constexpr int lanes = 4;
    static V set(double x) { return _mm256_set1_pd(x); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static M within(V s, V four) { return _mm256_cmp_pd(s, four, _CMP_LE_OQ); }
    static M both(M a, M b) { return _mm256_and_pd(a, b); }
    static I zero() { return _mm256_setzero_si256(); }
    static I count(I c, M m) { return _mm256_sub_epi64(c, _mm256_castpd_si256(m)); }
    static bool allWithin(M m) { return _mm256_movemask_pd(m) == 0xf; }
    static double lane(V v, int l)
    {
        alignas(32) double out[4];
        _mm256_store_pd(out, v);
        return out[l];
    }
    static int64_t lane(I v, int l)
    {
        alignas(32) int64_t out[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
        return out[l];
    }
};

}  // namespace

#include "ceiling-loops.inc"

CeilingLoops ceilingLoopsAvx2()
{
    return makeCeilingLoops("avx2");
}
