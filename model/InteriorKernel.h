#pragma once
// The fast form of the interior update: T'[i][k] = L(i, k) * dt * a + T[i][k] for i = 1…148,
// k = 1…98, written straight back into the field. It gives the same bits as the literal form
// for every finite field: the same double operations in the same order, several cells of a
// column at a time; the divisions by dx² and dy² become products by their reciprocals only
// where a rounding guard proves that the stored float cannot change, and are done exactly
// elsewhere. The columns may be shared with one helper thread owned by the kernel.

#include "model/Grid.h"

#include <atomic>
#include <thread>

// The instruction set of the interior update. Auto picks the widest this processor runs;
// Reference is the literal scalar form, kept as the yardstick.
enum class CKernelPath { Auto, Reference, Portable, Sse2, Avx2, Avx512 };

struct CKernelCoefficients {
    float dx2 = 0.0f;
    float dy2 = 0.0f;
    float dt = 0.0f;
    float diffusivity = 0.0f;
};

// Columns first…last of a field, advanced in place. The columns just outside the span are read
// from oldLeft and oldRight, which hold them as they were before the step: when the span's
// neighbours are being advanced by another thread, they are private copies.
struct CColumnSpan {
    float (*field)[kRows] = nullptr;
    int first = 1;
    int last = 0;
    const float* oldLeft = nullptr;
    const float* oldRight = nullptr;
    double* ring = nullptr; // three columns of kRingStride doubles, 64-byte aligned
};

// The coefficients widened once per step, with what the division-free form needs.
struct CKernelConstants {
    double dx2, dy2, dt, diffusivity;
    double scaledInverseDx2, scaledInverseDy2; // (dt * diffusivity) / dx2, (dt * diffusivity) / dy2
    bool divisionFree;
};

constexpr int kRingStride = 104; // a column of doubles, padded to a multiple of 8

using CSpanFunction = void (*)(const CColumnSpan&, const CKernelConstants&);
// The span update of one instruction set; nullptr for Auto and Reference.
CSpanFunction SpanFunctionFor(CKernelPath path);

class CInteriorKernel {
public:
    CInteriorKernel() = default;
    ~CInteriorKernel(); // stops and joins the helper
    CInteriorKernel(const CInteriorKernel&) = delete;
    CInteriorKernel& operator=(const CInteriorKernel&) = delete;

    // Settings; they may be changed at any time and take effect at the next update. A path the
    // processor cannot run falls back to Auto.
    void SetPath(CKernelPath path) { m_path.store(path, std::memory_order_relaxed); }
    void SetThreads(int threads) { m_threads.store(threads, std::memory_order_relaxed); } // 0: automatic
    // Off by default: on the processors measured so far it runs no faster than the divisions.
    void SetDivisionFree(bool on) { m_divisionFree.store(on, std::memory_order_relaxed); }

    CKernelPath Path() const;  // the path an update takes now, never Auto
    int Threads() const;       // 1 or 2
    static bool Supports(CKernelPath path);
    static CKernelPath BestPath();
    static const char* PathName(CKernelPath path);

    // Advances the interior of `field` by one step, in place. Not for the Reference path. The
    // caller keeps every other thread away from the field until it returns.
    void Advance(float (*field)[kRows], const CKernelCoefficients& coefficients);

private:
    void StartHelper();
    void HelperLoop(unsigned seen);

    std::atomic<CKernelPath> m_path{CKernelPath::Auto};
    std::atomic<int> m_threads{0};
    std::atomic<bool> m_divisionFree{false};

    alignas(64) double m_rings[2][3 * kRingStride] = {};
    // Copies of the columns on either side of the two seams between the worker's middle span
    // and the helper's outer spans, taken before the hand-over.
    alignas(64) float m_oldEdges[4][kRows] = {};

    // The helper's job, written by the worker before a request and read by the helper after it.
    CSpanFunction m_helperFunction = nullptr;
    CColumnSpan m_helperSpans[2];
    CKernelConstants m_helperConstants{};
    bool m_stopHelper = false;

    alignas(64) std::atomic<unsigned> m_request{0}; // bumped by the worker: one job, or the stop
    alignas(64) std::atomic<unsigned> m_done{0};    // set by the helper to the request it finished
    std::thread m_helper;
};
