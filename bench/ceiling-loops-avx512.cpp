// The ceiling loops on AVX-512F: eight doubles a vector, 32 registers, the
// test's mask in a mask register, counted by a masked subtract, and the branch
// on a kortest. Built with -mavx512f; the build disables contraction, so no
// multiply-add is fused.
#include <immintrin.h>

#include <cstdint>

#include "ceiling-loops.inc"

namespace {

struct Set {
    typedef __m512d V;
    typedef __m512i I;
    typedef __mmask8 M;
    static constexpr int lanes = 8;
    static V set(double x) { return _mm512_set1_pd(x); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static M within(V s, V four) { return _mm512_cmp_pd_mask(s, four, _CMP_LE_OQ); }
    static M both(M a, M b) { return static_cast<M>(_kand_mask16(a, b)); }
    static I zero() { return _mm512_setzero_si512(); }
    static I count(I c, M m) { return _mm512_mask_sub_epi64(c, m, c, _mm512_set1_epi64(-1)); }
    // All eight lanes within: the mask or'ed with the unused upper byte is all
    // ones (kortestc).
    static bool allWithin(M m)
    {
        return _kortestc_mask16_u8(static_cast<__mmask16>(m), static_cast<__mmask16>(0xff00)) != 0;
    }
};

}  // namespace

CeilingLoops ceilingLoopsAvx512()
{
    return makeCeilingLoops<Set>("avx512");
}
