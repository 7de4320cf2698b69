// The interior update for each instruction set: one body (InteriorKernelBody.inc) over vectors
// of 1, 2, 4 or 8 doubles. The wider sets are compiled for their own target only inside their
// functions, and never with fused multiply-add, which would change the last bit.
#include "model/InteriorKernel.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TEPIDOR_X86 1
#endif

namespace {
// A double v rounds to float at bit 29 of its significand: the 29 bits below float precision
// read 2^28 at a rounding boundary. v may be trusted when they are more than kWindow ulps of v
// away from it, kWindow above the 10-ulp bound of the division-free form.
constexpr long long kWindow = 16;
constexpr long long kBelowFloat = (1LL << 29) - 1;
constexpr long long kBelowMidpoint = (1LL << 28) - kWindow; // shifts the danger zone to 0…2 kWindow
} // namespace

namespace portable {
struct V {
    using D = double;
    static constexpr int W = 1;
    static D Set(double x) { return x; }
    static D Load(const double* p) { return *p; }
    static void Store(double* p, D v) { *p = v; }
    static D LoadF(const float* p) { return *p; }
    static void StoreF(float* p, D v) { *p = float(v); }
    static D Add(D a, D b) { return a + b; }
    static D Sub(D a, D b) { return a - b; }
    static D Mul(D a, D b) { return a * b; }
    static D Div(D a, D b) { return a / b; }
    static D Abs(D a) { return __builtin_fabs(a); }
    static bool RoundsLikeLiteral(D v, D a) {
        if (!(__builtin_fmax(a, 0x1p-126) <= __builtin_fabs(v)))
            return false;
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return ((bits - kBelowMidpoint) & kBelowFloat) >= 2 * kWindow;
    }
};
#define KERNEL_TARGET
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace portable

#ifdef TEPIDOR_X86
namespace sse2 {
#define KERNEL_TARGET __attribute__((target("sse2")))
struct V {
    using D = __m128d;
    static constexpr int W = 2;
    KERNEL_TARGET static D Set(double x) { return _mm_set1_pd(x); }
    KERNEL_TARGET static D Load(const double* p) { return _mm_loadu_pd(p); }
    KERNEL_TARGET static void Store(double* p, D v) { _mm_storeu_pd(p, v); }
    KERNEL_TARGET static D LoadF(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    KERNEL_TARGET static void StoreF(float* p, D v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
    KERNEL_TARGET static D Add(D a, D b) { return _mm_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm_div_pd(a, b); }
    KERNEL_TARGET static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    KERNEL_TARGET static bool RoundsLikeLiteral(D v, D a) {
        const D trusted = _mm_cmple_pd(_mm_max_pd(a, _mm_set1_pd(0x1p-126)), Abs(v));
        const __m128i below = _mm_and_si128(_mm_sub_epi64(_mm_castpd_si128(v), _mm_set1_epi64x(kBelowMidpoint)),
                                            _mm_set1_epi64x(kBelowFloat));
        // No 64-bit compare in SSE2: compare the low halves, which hold all 29 bits, and copy
        // each answer over its lane.
        const __m128i clear = _mm_shuffle_epi32(_mm_cmpgt_epi32(below, _mm_set1_epi64x(2 * kWindow - 1)), 0xA0);
        return _mm_movemask_pd(_mm_and_pd(_mm_castsi128_pd(clear), trusted)) == 0x3;
    }
};
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace sse2

namespace avx2 {
// "avx2" alone: it does not bring "fma", so nothing can be contracted.
#define KERNEL_TARGET __attribute__((target("avx2")))
struct V {
    using D = __m256d;
    static constexpr int W = 4;
    KERNEL_TARGET static D Set(double x) { return _mm256_set1_pd(x); }
    KERNEL_TARGET static D Load(const double* p) { return _mm256_loadu_pd(p); }
    KERNEL_TARGET static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
    KERNEL_TARGET static D LoadF(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    KERNEL_TARGET static void StoreF(float* p, D v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    KERNEL_TARGET static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    KERNEL_TARGET static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    KERNEL_TARGET static bool RoundsLikeLiteral(D v, D a) {
        const D trusted = _mm256_cmp_pd(_mm256_max_pd(a, _mm256_set1_pd(0x1p-126)), Abs(v), _CMP_LE_OQ);
        const __m256i below = _mm256_and_si256(
            _mm256_sub_epi64(_mm256_castpd_si256(v), _mm256_set1_epi64x(kBelowMidpoint)), _mm256_set1_epi64x(kBelowFloat));
        const __m256i clear = _mm256_cmpgt_epi64(below, _mm256_set1_epi64x(2 * kWindow - 1));
        return _mm256_movemask_pd(_mm256_and_pd(_mm256_castsi256_pd(clear), trusted)) == 0xF;
    }
};
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace avx2

namespace avx512 {
#define KERNEL_TARGET __attribute__((target("avx512f")))
struct V {
    using D = __m512d;
    static constexpr int W = 8;
    KERNEL_TARGET static D Set(double x) { return _mm512_set1_pd(x); }
    KERNEL_TARGET static D Load(const double* p) { return _mm512_loadu_pd(p); }
    KERNEL_TARGET static void Store(double* p, D v) { _mm512_storeu_pd(p, v); }
    // The zero-masked conversions with every lane selected: the plain ones draw a false
    // "uninitialised" warning from GCC 12's headers.
    KERNEL_TARGET static D LoadF(const float* p) { return _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p)); }
    KERNEL_TARGET static __m256 Narrow(D v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }
    KERNEL_TARGET static void StoreF(float* p, D v) { _mm256_storeu_ps(p, Narrow(v)); }
    KERNEL_TARGET static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    KERNEL_TARGET static D Abs(D a) { return _mm512_abs_pd(a); }
    KERNEL_TARGET static bool RoundsLikeLiteral(D v, D a) {
        const __mmask8 trusted = _mm512_cmp_pd_mask(_mm512_maskz_max_pd(0xFF, a, _mm512_set1_pd(0x1p-126)), Abs(v), _CMP_LE_OQ);
        const __m512i below = _mm512_and_si512(
            _mm512_sub_epi64(_mm512_castpd_si512(v), _mm512_set1_epi64(kBelowMidpoint)), _mm512_set1_epi64(kBelowFloat));
        const __mmask8 clear = _mm512_cmpgt_epi64_mask(below, _mm512_set1_epi64(2 * kWindow - 1));
        return (trusted & clear) == 0xFF;
    }
};
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace avx512
#endif

CSpanFunction SpanFunctionFor(CKernelPath path) {
    switch (path) {
    case CKernelPath::Portable:
        return &portable::UpdateSpan;
#ifdef TEPIDOR_X86
    case CKernelPath::Sse2:
        return &sse2::UpdateSpan;
    case CKernelPath::Avx2:
        return &avx2::UpdateSpan;
    case CKernelPath::Avx512:
        return &avx512::UpdateSpan;
#endif
    default:
        return nullptr;
    }
}
