// The ceiling loops on SSE2: two doubles a vector, 16 registers, the test's
// mask a vector subtracted from the count, the branch on a movemask.
#include <emmintrin.h>

#include <cstdint>

namespace {

struct Set {
    typedef __m128d V;
    typedef __m128i I;
    typedef __m128d M;
    static constexpr int lanes = 2;
    static V set(double x) { return _mm_set1_pd(x); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static M within(V s, V four) { return _mm_cmple_pd(s, four); }
    static M both(M a, M b) { return _mm_and_pd(a, b); }
    static I zero() { return _mm_setzero_si128(); }
    static I count(I c, M m) { return _mm_sub_epi64(c, _mm_castpd_si128(m)); }
    static bool allWithin(M m) { return _mm_movemask_pd(m) == 0x3; }
    static double lane(V v, int l)
    {
        alignas(16) double out[2];
        _mm_store_pd(out, v);
        return out[l];
    }
    static int64_t lane(I v, int l)
    {
        alignas(16) int64_t out[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
        return out[l];
    }
};

}  // namespace

#include "ceiling-loops.inc"

CeilingLoops ceilingLoopsSse2()
{
    return makeCeilingLoops("sse2");
}
