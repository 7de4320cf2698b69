#pragma once
// The fast form of the interior update: T'[i][k] = L(i, k) * dt * a + T[i][k] for the interior
// i = 1…columns - 2, k = 1…rows - 2 of a grid of any size, written straight back into the field.
// It gives the same bits as the literal form for every finite field, several cells of a column
// at a time. A division-free sum stands in for
// the literal operations only where an error bound proves that the stored float is the same;
// elsewhere the literal double operations run in the literal order. The columns may be shared
// with one helper thread owned by the kernel.

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// The instruction set of the interior update. Auto picks the widest this processor runs;
// Reference is the literal scalar form, kept as the yardstick.
enum class CKernelPath { Auto, Reference, Portable, Sse2, Avx2, Avx512 };

struct CKernelCoefficients {
    float dx2 = 0.0f;
    float dy2 = 0.0f;
    float dt = 0.0f;
    float diffusivity = 0.0f;
};

// The grid sizes the kernel takes, in each direction.
constexpr int kSmallestGrid = 8;
constexpr int kLargestGrid = 4096;

// The interior update in its literal form, as the scalar loop reads: every new value into
// `scratch` from the old field, then copied back. Both arrays hold columns × rows floats, column
// major with k contiguous: cell [i][k] is element rows * i + k. The yardstick of the fast form.
void InteriorUpdateLiteral(float* field, float* scratch, int columns, int rows, const CKernelCoefficients& c);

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
    float* field = nullptr; // column i starts at field + rows * i
    int rows = 0;
    int first = 1;
    int last = 0;
    int step = 1;
    const float* oldBefore = nullptr;
    const float* oldAfter = nullptr;
    CSignal* afterReady = nullptr;
    unsigned afterValue = 0;
    double* ring = nullptr; // three columns of RingStride(rows) doubles, 64-byte aligned
};

// The coefficients widened once per step, with what the division-free form needs.
struct CKernelConstants {
    double dx2, dy2, dt, diffusivity;
    double scaledInverseDx2, scaledInverseDy2; // (dt * diffusivity) / dx2, (dt * diffusivity) / dy2
    bool divisionFree;
};

// A ring column: kRingOffset doubles, then the rows, padded to a multiple of 8 doubles (a cache
// line). Row 1 falls on a multiple of 8, the start of a vector of any width.
constexpr int kRingOffset = 7;
constexpr int RingStride(int rows) { return (kRingOffset + rows + 7) / 8 * 8; }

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

    // Advances the interior of `field` by one step, in place; the layout of InteriorUpdateLiteral,
    // columns and rows from kSmallestGrid to kLargestGrid. False, with the field untouched, on the
    // Reference path or for a size outside those bounds. The caller keeps every other thread away
    // from the field until it returns.
    bool Advance(float* field, int columns, int rows, const CKernelCoefficients& coefficients);

private:
    void Resize(int columns, int rows);
    float* OldEdge(int n) { return m_edges + std::ptrdiff_t(m_edgeStride) * n; }
    float* Column(float* field, int i) const { return field + std::ptrdiff_t(m_rows) * i; }
    void StartHelper();
    void HelperLoop(unsigned seen);
    void Rebalance(bool helperFinishedFirst);

    std::atomic<CKernelPath> m_path{CKernelPath::Auto};
    std::atomic<int> m_threads{0};
    std::atomic<bool> m_divisionFree{true};

    // The grid the buffers below are sized for; worker only, changed while the helper waits.
    int m_columns = 0;
    int m_rows = 0;
    // The worker's ring, then the helper's: each three ring columns, 64-byte aligned.
    std::vector<double> m_ringStore;
    double* m_rings[2] = {nullptr, nullptr};
    // Old columns next to the seams between the worker's middle span and the helper's outer
    // spans, each copied by the thread that owns it before it writes it; each starts a cache line.
    std::vector<float> m_edgeStore;
    float* m_edges = nullptr;
    int m_edgeStride = 0;

    // The helper's job, written by the worker only when it changes, before a request.
    CSpanFunction m_helperFunction = nullptr;
    float* m_helperField = nullptr;
    int m_helperRows = 0;
    int m_helperColumns = 0;
    CKernelConstants m_helperConstants{};
    int m_helperMiddleFirst = 0;
    int m_helperMiddleLast = 0;
    bool m_stopHelper = false;

    // The worker's share of the columns, moved a column at a time toward the balance, within
    // bounds set by the grid's width; worker only.
    int m_middleSplit = 0;
    int m_widestFirst = 0, m_narrowestFirst = 0, m_narrowestLast = 0, m_widestLast = 0;
    int m_middleFirst = 0;
    int m_middleLast = 0;
    int m_balance = 0;
    bool m_balanceLeft = false;

    alignas(64) CSignal m_request;    // bumped by the worker: one job, or the stop
    alignas(64) CSignal m_edgesReady; // the request whose edge copies the helper made
    alignas(64) CSignal m_done;       // the request the helper finished
    std::thread m_helper;
};
