#pragma once
// The fast form of the interior update: T'[i][k] = L(i, k) * dt * a + T[i][k] for the interior i =
// 1…columns - 2, k = 1…rows - 2 of a grid of any size, written straight back into the field. It
// gives the same bits as the literal form for every finite field, several cells of a column at a
// time. A division-free sum stands in for the literal operations only where an error bound proves
// that the stored float is the same; elsewhere the literal double operations run in the literal
// order. The columns may be shared with a team of helper threads owned by the kernel, as many
// as pay (KernelThreads.h).

#include "model/KernelThreads.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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

// A counter one thread publishes and others wait on: a waiter polls for at most its spin budget,
// well under an update's time, then sleeps in the kernel (std::atomic::wait), so that it never
// keeps another thread from a shared core. The publisher makes the wake-up system call only when
// a waiter sleeps, which keeps it out of the hand-over of every step.
class CSignal {
  public:
    unsigned Value() const { return m_value.load(std::memory_order_acquire); }
    bool Publish(unsigned value); // true when it had to wake a waiter
    // The same value to several signals at once, behind one fence instead of one each, so that
    // the lines change hands together; true when a waiter had to be woken.
    static bool PublishEach(CSignal* const* targets, int count, unsigned value);
    // The new value; *slept, when given, tells whether the wait outlasted the spin budget.
    unsigned AwaitChange(unsigned old, bool* slept = nullptr);
    bool AwaitValue(unsigned expected); // true when it slept
    // Until every one of the signals holds `expected` (at most 32); true when one wait slept.
    static bool AwaitEach(CSignal* const* targets, int count, unsigned expected);
    bool Sleeping() const { return m_sleepers.load(std::memory_order_acquire) > 0; }
    void SetSpinBudget(long nanoseconds) { m_spinNanoseconds.store(nanoseconds, std::memory_order_relaxed); }

  private:
    std::atomic<unsigned> m_value{0};
    std::atomic<int> m_sleepers{0};
    std::atomic<long> m_spinNanoseconds{1000};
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
constexpr int RingStride(int rows) {
    return (kRingOffset + rows + 7) / 8 * 8;
}

using CSpanFunction = void (*)(const CColumnSpan&, const CKernelConstants&);
// The span update of one instruction set; nullptr for Auto and Reference.
CSpanFunction SpanFunctionFor(CKernelPath path);

// A thread's share of an update: spans of columns, and the columns it copies before it writes
// them, each into a slot of the kernel's copies. Columns and slots are resolved to pointers at
// each update, so that a plan outlives a change of field.
struct CSpanPlan {
    int first = 1, last = 0, step = 1;
    int beforeColumn = -1, beforeSlot = -1; // the old column before `first`: in the field, or copied
    int afterColumn = -1, afterSlot = -1;   // the same after `last`
    CSignal* afterReady = nullptr;          // the owner's signal of its copies; none for an edge of the field
};
struct CThreadPlan {
    struct CCopy {
        int column, slot;
    };
    // Copied before any write: the columns next to another thread's, which it reads. Then those
    // only this thread reads (where its two spans meet).
    CCopy shared[2];
    int sharedCount = 0;
    CCopy own[2];
    int ownCount = 0;
    CSpanPlan spans[4];
    int spanCount = 0;
};

class CInteriorKernel {
  public:
    CInteriorKernel();  // no thread yet: helpers start at the first update that asks for them
    ~CInteriorKernel(); // stops and joins the helpers
    CInteriorKernel(const CInteriorKernel&) = delete;
    CInteriorKernel& operator=(const CInteriorKernel&) = delete;

    // Settings; they may be changed at any time and take effect at the next update. A path the
    // processor cannot run falls back to Auto. Threads: 0 decides (KernelThreads.h); 1 or more
    // is that many, at most CThreadChoice::kMostThreads, and at most half the interior columns
    // from three up; a decided count tries teams only where each thread gets enough cells.
    void SetPath(CKernelPath path) { m_path.store(path, std::memory_order_relaxed); }
    void SetThreads(int threads) { m_threads.store(threads, std::memory_order_relaxed); }
    // A new run: the next update decides the threads again, with the machine as it is then.
    void Reconsider() { m_reconsider.store(true, std::memory_order_relaxed); }
    // On by default: about a fifth faster than the divisions on the processors measured so far.
    void SetDivisionFree(bool on) { m_divisionFree.store(on, std::memory_order_relaxed); }

    CKernelPath Path() const; // the path an update takes now, never Auto
    // The threads the updates use now (while a run's first updates try several counts, the
    // largest), so after a run the threads it ended on; before any update, the count a run on
    // the default grid would start with.
    int Threads() const;
    bool FellBack() const { return m_fellBack.load(std::memory_order_relaxed); }
    static bool Supports(CKernelPath path);
    static CKernelPath BestPath();
    static const char* PathName(CKernelPath path);
    // The most threads an update of a grid this wide takes, and the most a run decides to try.
    static int MostThreadsFor(int columns);
    static int MostDecidedThreads(int columns, int rows);

    // Advances the interior of `field` by one step, in place; the layout of InteriorUpdateLiteral,
    // columns and rows from kSmallestGrid to kLargestGrid. False, with the field untouched, on the
    // Reference path or for a size outside those bounds. The caller keeps every other thread away
    // from the field until it returns.
    bool Advance(float* field, int columns, int rows, const CKernelCoefficients& coefficients);

    // For tests of the decision: the clock that times the updates (seconds; nullptr: the steady
    // clock), and delays called by the worker at the start of each update with the threads it
    // takes, and by each helper before it advances its columns (from several helpers at once on
    // three threads or more); WorkerSleeps tells when the worker has given up spinning for a
    // helper. Set between updates.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }
    void SetUpdateDelay(std::function<void(int)> delay) { m_updateDelay = std::move(delay); }
    void SetHelperDelay(std::function<void()> delay) { m_helperDelay = std::move(delay); }
    bool WorkerSleeps() const;
    // From three threads up, the widths of the threads' blocks, left to right; between updates.
    const std::vector<int>& BlockWidths() const { return m_planWidths; }

  private:
    struct CHelper;
    // What every helper reads of an update, written by the worker only when it changes, before a
    // request, so that the helpers' cached copies stay valid from step to step.
    struct CJob {
        CSpanFunction function = nullptr;
        float* field = nullptr;
        int rows = 0;
        CKernelConstants constants{};
        float* edges = nullptr;
        int edgeStride = 0;
        bool timeSpans = false; // each thread times its spans, for BalanceBlocks
    };

    void ApplySettings();
    double Now() const; // seconds, from m_clock when set
    void Observe(int threads, double seconds, bool late);
    void SetSpinBudget(long nanoseconds);
    long WaitBudget() const; // what the threads of a team poll for when they wait for each other
    // Whether `team` threads fit in the usable CPUs beside the machine's other runnable threads,
    // `ours` of the runnable ones being this kernel's.
    bool TeamFits(int team, int ours) const;
    void Resize(int columns, int rows);
    void Plan(int threads);
    void StartHelpers(int helpers);
    void HelperLoop(CHelper& me, std::size_t plan, unsigned seen);
    void Rebalance(bool helperFinishedFirst);
    void BalanceBlocks(double workerSeconds, int threads);
    void FollowPeriod(double start, int threads);

    std::atomic<CKernelPath> m_path{CKernelPath::Auto};
    std::atomic<int> m_threads{0};
    std::atomic<bool> m_divisionFree{true};
    std::atomic<bool> m_reconsider{false};
    std::atomic<int> m_used{0}; // what Threads() reports once an update has run; 0 before
    std::atomic<bool> m_fellBack{false};

    // The run's thread decision, and the setting and largest team it was made for; worker only.
    CThreadChoice m_choice;
    int m_choiceFor = -1;
    int m_choiceMost = 0;
    std::function<double()> m_clock;
    std::function<void(int)> m_updateDelay;
    std::function<void()> m_helperDelay;

    // The grid the buffers below are sized for; worker only, changed while the helpers wait.
    int m_columns = 0;
    int m_rows = 0;
    int m_mostForced = 0, m_mostDecided = 0; // MostThreadsFor, MostDecidedThreads
    std::vector<double> m_ringStore;         // the worker's ring: three ring columns, 64-byte aligned
    double* m_ring = nullptr;
    // The copies of the plans' slots, each starting a cache line.
    std::vector<float> m_edgeStore;
    int m_edgeSlots = 0;
    int m_edgeStride = 0;
    float* m_edges = nullptr;

    // The threads' plans (the worker's first) and what they were made for; worker only, read by
    // the helpers during an update.
    std::vector<CThreadPlan> m_plans;
    int m_planThreads = 0, m_planFirst = 0, m_planLast = 0;
    // From three threads up, for each team size: the widths of the blocks, left to right, which
    // follow the threads' speeds (BalanceBlocks), and the window's span times per block. Kept
    // per size, so that a run's trial, which takes the sizes in turn, goes on balancing each.
    struct CTeamBlocks {
        std::vector<int> widths;
        std::vector<std::vector<double>> seconds;
    };
    std::vector<CTeamBlocks> m_teams;               // indexed by the team's size
    std::vector<int> m_blockThread, m_planWidths;   // the thread of each block, the widths planned

    alignas(64) CJob m_job; // a line of its own: read by every helper each update
    bool m_stopHelpers = false;
    alignas(64) unsigned m_request = 0; // the number of the last update handed over
    alignas(64) CSignal m_workerCopied; // the update whose shared copies the worker made
    long m_spinNanoseconds = 1000;      // what the signals poll for, given to helpers as they start
    long m_requestSpin = 1000;          // what the helpers poll for the next request
    bool m_teamFits = true; // the team and the machine's other runnable threads fit in the usable CPUs
    int m_usableCpus = 1, m_fitCheck = 0;
    // The time from one update's start to the next on a team, averaged; worker only.
    double m_lastStart = 0.0, m_period = 0.0;
    int m_lastThreads = 0;
    std::vector<std::unique_ptr<CHelper>> m_helpers;

    // On two threads the worker advances the middle columns, around the heated span, and the
    // helper the two outer parts; the worker's share moves a column at a time toward the balance,
    // within bounds set by the grid's width. Worker only.
    int m_widestFirst = 0, m_narrowestFirst = 0, m_narrowestLast = 0, m_widestLast = 0;
    int m_middleFirst = 0;
    int m_middleLast = 0;
    int m_balance = 0;
    bool m_balanceLeft = false;
};
