#pragma once
// The fast form of the interior update: T'[i][k] = L(i, k) * dt * a + T[i][k] for i = 1…148,
// k = 1…98, written straight back into the field. It gives the same bits as the literal form
// for every finite field, several cells of a column at a time. A division-free sum stands in for
// the literal operations only where an error bound proves that the stored float is the same;
// elsewhere the literal double operations run in the literal order. The columns may be shared
// with one helper thread owned by the kernel.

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

// A counter one thread publishes and another waits on: the waiter polls briefly, then sleeps.
// The publisher makes the wake-up system call only when the waiter sleeps, which keeps it out of
// the hand-over of every step.
class CSignal {
public:
    unsigned Value() const { return m_value.load(std::memory_order_acquire); }
    void Publish(unsigned value);
    unsigned AwaitChange(unsigned old);  // the new value
    void AwaitValue(unsigned expected);

private:
    std::atomic<unsigned> m_value{0};
    std::atomic<bool> m_sleeping{false};
};

// Columns first, first + step, …, last of a field (step +1 or -1), advanced in place. The
// columns just outside the span, first - step and last + step, are read from oldBefore and
// oldAfter, which hold them as they were before the step: when another thread advances them,
// they are copies. When afterReady is set, oldAfter may be read only once it holds afterValue.
struct CColumnSpan {
    float (*field)[kRows] = nullptr;
    int first = 1;
    int last = 0;
    int step = 1;
    const float* oldBefore = nullptr;
    const float* oldAfter = nullptr;
    CSignal* afterReady = nullptr;
    unsigned afterValue = 0;
    double* ring = nullptr; // three columns of kRingStride doubles, 64-byte aligned
};

// The coefficients widened once per step, with what the division-free form needs.
struct CKernelConstants {
    double dx2, dy2, dt, diffusivity;
    double scaledInverseDx2, scaledInverseDy2; // (dt * diffusivity) / dx2, (dt * diffusivity) / dy2
    bool divisionFree;
};

// A ring column: kRingOffset doubles, then rows 0…99, padded to a multiple of 8. Row 1 falls on
// a multiple of 8, the start of a vector of any width.
constexpr int kRingOffset = 7;
constexpr int kRingStride = 112;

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
    // On by default: about a fifth faster than the divisions on the processors measured so far.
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
    void Rebalance(bool helperFinishedFirst);

    std::atomic<CKernelPath> m_path{CKernelPath::Auto};
    std::atomic<int> m_threads{0};
    std::atomic<bool> m_divisionFree{true};

    alignas(64) double m_rings[2][3 * kRingStride] = {};
    // Old columns next to the seams between the worker's middle span and the helper's outer
    // spans, each copied by the thread that owns it before it writes it.
    alignas(64) float m_oldEdges[5][kRows] = {};

    // The helper's job, written by the worker only when it changes, before a request.
    CSpanFunction m_helperFunction = nullptr;
    float (*m_helperField)[kRows] = nullptr;
    CKernelConstants m_helperConstants{};
    int m_helperMiddleFirst = 0;
    int m_helperMiddleLast = 0;
    bool m_stopHelper = false;

    // The worker's share of the columns, moved a column at a time toward the balance; worker only.
    int m_middleFirst = 35;
    int m_middleLast = 112;
    int m_balance = 0;
    bool m_balanceLeft = false;

    alignas(64) CSignal m_request;    // bumped by the worker: one job, or the stop
    alignas(64) CSignal m_edgesReady; // the request whose edge copies the helper made
    alignas(64) CSignal m_done;       // the request the helper finished
    std::thread m_helper;
};
