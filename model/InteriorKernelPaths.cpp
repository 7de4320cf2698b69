// The interior update for each instruction set: one body (InteriorKernelBody.inc) over vectors
// of 1, 2, 4 or 8 doubles. The wider sets are compiled for their own target only inside their
// functions, and never with fused multiply-add, which would change the last bit.
#include "model/InteriorKernel.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The three wider namespaces below and their cases in SpanFunctionFor depend on this macro, so on
// other processors the portable kernel alone is compiled.
#define TEPIDOR_X86 1
#endif

namespace portable {
// The vocabulary for the shared body: D holds W doubles, F the same lanes narrowed to float, M one
// truth value per lane. Each namespace defines its own V before including the body, so a change to
// a member here has to be matched in the other three, or the paths stop agreeing to the last bit.
struct V {
    using D = double;
    static constexpr int W = 1;
    static D Set(double x) { return x; }
    static D Load(const double* p) { return *p; }
    static void Store(double* p, D v) { *p = v; }
    static D LoadF(const float* p) { return *p; }
    static D Add(D a, D b) { return a + b; }
    static D Sub(D a, D b) { return a - b; }
    static D Mul(D a, D b) { return a * b; }
    static D Div(D a, D b) { return a / b; }
    static D Abs(D a) { return __builtin_fabs(a); }
    // The plain comparison gives what the x86 max instructions give, the second operand when
    // either is NaN, where std::fmax would not: Max(NaN, 2) is 2 but Max(2, NaN) is NaN. Swapping
    // the arguments therefore changes the result.
    static D Max(D a, D b) { return a > b ? a : b; } // b when a is NaN
    static double LargestLane(D a) { return a; }
    using F = float;
    static F Narrow(D v) { return float(v); }
    static void StoreNarrow(float* p, F f) { *p = f; }
    using M = bool;
    static M AllLanes() { return true; }
    static M Both(M a, M b) { return a && b; }
    static bool Every(M m) { return m; }
    // Compares bits, not values: a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ.
    // The vector versions get the same answer from an integer compare.
    static M Same(F a, F b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
#define KERNEL_TARGET
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace portable

#ifdef TEPIDOR_X86
namespace sse2 {
// An intrinsic can be inlined only into a function compiled for its instruction set, so the
// members carry the attribute one by one. The macro stays defined across the include and is
// dropped after it, since the next namespace sets its own.
#define KERNEL_TARGET __attribute__((target("sse2")))
struct V {
    using D = __m128d;
    static constexpr int W = 2;
    KERNEL_TARGET static D Set(double x) { return _mm_set1_pd(x); }
    KERNEL_TARGET static D Load(const double* p) { return _mm_loadu_pd(p); }
    KERNEL_TARGET static void Store(double* p, D v) { _mm_storeu_pd(p, v); }
    KERNEL_TARGET static D LoadF(const float* p) {
        // Reads exactly eight bytes, the two floats wanted. A full _mm_loadu_ps would read two
        // more, which near the end of an array lie outside it.
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    KERNEL_TARGET static D Add(D a, D b) { return _mm_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm_div_pd(a, b); }
    // -0.0 has the sign bit alone set, so and-not clears the sign and keeps every other bit.
    KERNEL_TARGET static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    KERNEL_TARGET static D Max(D a, D b) { return _mm_max_pd(a, b); } // b when a is NaN
    // Copies the upper lane down and compares it with the lower one: (3, 8) gives 8. The upper
    // lane is the second operand, so it is the result when either lane is NaN.
    KERNEL_TARGET static double LargestLane(D a) { return _mm_cvtsd_f64(_mm_max_sd(a, _mm_unpackhi_pd(a, a))); }
    using F = __m128; // two floats, then zeros
    KERNEL_TARGET static F Narrow(D v) { return _mm_cvtpd_ps(v); }
    KERNEL_TARGET static void StoreNarrow(float* p, F f) {
        // Writes the low eight bytes only; the two padding floats of F must not overwrite the
        // cells after p[1].
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(f));
    }
    using M = __m128i;
    KERNEL_TARGET static M AllLanes() { return _mm_set1_epi32(-1); }
    KERNEL_TARGET static M Both(M a, M b) { return _mm_and_si128(a, b); }
    // The move mask has one bit per float, four in all, but only the lower two lanes carry data,
    // so the upper two bits are masked off before the test.
    KERNEL_TARGET static bool Every(M m) { return (_mm_movemask_ps(_mm_castsi128_ps(m)) & 0x3) == 0x3; }
    KERNEL_TARGET static M Same(F a, F b) { return _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)); }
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
    KERNEL_TARGET static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    KERNEL_TARGET static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    KERNEL_TARGET static D Max(D a, D b) { return _mm256_max_pd(a, b); } // b when a is NaN
    KERNEL_TARGET static double LargestLane(D a) {
        // Folds the upper half onto the lower, then the two lanes left onto each other: (1, 7, 3,
        // 5) becomes (3, 7), then 7.
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
        return _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
    }
    using F = __m128;
    KERNEL_TARGET static F Narrow(D v) { return _mm256_cvtpd_ps(v); }
    KERNEL_TARGET static void StoreNarrow(float* p, F f) { _mm_storeu_ps(p, f); }
    using M = __m128i;
    KERNEL_TARGET static M AllLanes() { return _mm_set1_epi32(-1); }
    KERNEL_TARGET static M Both(M a, M b) { return _mm_and_si128(a, b); }
    // All four float lanes carry data here, so the whole mask must be set, unlike the two-lane
    // version.
    KERNEL_TARGET static bool Every(M m) { return _mm_movemask_ps(_mm_castsi128_ps(m)) == 0xF; }
    KERNEL_TARGET static M Same(F a, F b) { return _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)); }
};
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace avx2

namespace avx512 {
// The foundation subset is enough: the 256-bit integer steps below are AVX2, which it implies.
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
    KERNEL_TARGET static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    KERNEL_TARGET static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    KERNEL_TARGET static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    KERNEL_TARGET static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    // The and-not form used by the narrower sets would need AVX-512DQ at this width; this
    // intrinsic belongs to the foundation subset.
    KERNEL_TARGET static D Abs(D a) { return _mm512_abs_pd(a); }
    KERNEL_TARGET static D Max(D a, D b) { return _mm512_maskz_max_pd(0xFF, a, b); } // b when a is NaN
    KERNEL_TARGET static double LargestLane(D a) {
        // Three folds, eight lanes to four, to two, to one. The 256-bit extraction is in the
        // foundation subset.
        const __m256d half = _mm256_max_pd(_mm512_maskz_extractf64x4_pd(0xFF, a, 0), _mm512_maskz_extractf64x4_pd(0xFF, a, 1));
        const __m128d quarter = _mm_max_pd(_mm256_castpd256_pd128(half), _mm256_extractf128_pd(half, 1));
        return _mm_cvtsd_f64(_mm_max_sd(quarter, _mm_unpackhi_pd(quarter, quarter)));
    }
    using F = __m256;
    KERNEL_TARGET static F Narrow(D v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }
    KERNEL_TARGET static void StoreNarrow(float* p, F f) { _mm256_storeu_ps(p, f); }
    using M = __m256i;
    KERNEL_TARGET static M AllLanes() { return _mm256_set1_epi32(-1); }
    KERNEL_TARGET static M Both(M a, M b) { return _mm256_and_si256(a, b); }
    KERNEL_TARGET static bool Every(M m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)) == 0xFF; }
    KERNEL_TARGET static M Same(F a, F b) { return _mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b)); }
};
#include "model/InteriorKernelBody.inc"
#undef KERNEL_TARGET
} // namespace avx512
#endif

// Gives the UpdateSpan compiled in the namespace of the path asked for. It does not ask the
// processor whether it has that instruction set: calling a kernel the processor lacks ends in an
// illegal instruction, so that must be settled before the call.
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
    // Also takes the x86 paths where they are not compiled in, so a caller must test for null
    // before using the result.
    default:
        return nullptr;
    }
}
