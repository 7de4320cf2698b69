#pragma once
// The fast form of the interior update: T'[i][k] = L(i, k) * dt * a + T[i][k] for the interior i =
// 1…columns - 2, k = 1…rows - 2 of a grid of any size, written straight back into the field. It
// gives the same bits as the literal form for every finite field, several cells of a column at a
// time. A division-free sum stands in for the literal operations only where an error bound proves
// that the stored float is the same; elsewhere the literal double operations run in the literal
// order. The columns may be shared by a team of threads owned by the kernel (KernelThreads.h).

#include "model/KernelThreads.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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

// Columns first…last of a field, advanced in place, left to right. The columns just outside the
// span, first - 1 and last + 1, are read from oldBefore and oldAfter, which hold them as they
// were before the step: when they have been advanced already, or may be meanwhile, they are copies.
struct CColumnSpan {
    float* field = nullptr; // column i starts at field + rows * i
    int rows = 0;
    int first = 1;
    int last = 0;
    const float* oldBefore = nullptr;
    const float* oldAfter = nullptr;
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

class CInteriorKernel {
  public:
    CInteriorKernel();  // no thread yet: the team starts at the first update that asks for one
    ~CInteriorKernel(); // stops and joins the team
    CInteriorKernel(const CInteriorKernel&) = delete;
    CInteriorKernel& operator=(const CInteriorKernel&) = delete;

    // Settings; they may be changed at any time and take effect at the next update. A path the
    // processor cannot run falls back to Auto. Threads: 0 decides, 1 or more is that many; either
    // way within the CPUs and the grid (TeamSize in KernelThreads.h).
    void SetPath(CKernelPath path) { m_path.store(path, std::memory_order_relaxed); }
    void SetThreads(int threads) { m_threads.store(threads, std::memory_order_relaxed); }
    // The CPUs the team may use; 0 (the default) counts this process's at each run. Tests give a
    // count, to run any team on any machine.
    void SetCpus(int cpus) { m_cpus.store(cpus, std::memory_order_relaxed); }
    // A new run: the next update counts the CPUs again, the process's mask as it is then.
    void Reconsider() { m_reconsider.store(true, std::memory_order_relaxed); }
    // On by default: about a fifth faster than the divisions on the processors measured so far.
    void SetDivisionFree(bool on) { m_divisionFree.store(on, std::memory_order_relaxed); }

    CKernelPath Path() const; // the path an update takes now, never Auto
    // The threads the updates use now; before any update, those a run on the default grid takes.
    int Threads() const;
    static bool Supports(CKernelPath path);
    static CKernelPath BestPath();
    static const char* PathName(CKernelPath path);

    // Advances the interior of `field` by one step, in place; the layout of InteriorUpdateLiteral,
    // columns and rows from kSmallestGrid to kLargestGrid. False, with the field untouched, on the
    // Reference path or for a size outside those bounds. The caller keeps every other thread away
    // from the field until it returns.
    bool Advance(float* field, int columns, int rows, const CKernelCoefficients& coefficients);

    // For tests: called by every helper during each update, before it touches the field.
    void SetHelperDelay(std::function<void()> delay) { m_helperDelay = std::move(delay); }

  private:
    void Resize(int columns, int rows);
    void Plan(int threads); // the blocks, rings and copies of a team of this size
    // One member's block: its copies, the columns between its ends, then its ends.
    void AdvanceBlock(int member);

    std::atomic<CKernelPath> m_path{CKernelPath::Auto};
    std::atomic<int> m_threads{0};
    std::atomic<int> m_cpus{0};
    std::atomic<bool> m_divisionFree{true};
    std::atomic<bool> m_reconsider{true};
    std::atomic<int> m_used{0}; // what Threads() reports once an update has run; 0 before

    // Written by the worker between updates; read by the team's members during one.
    struct CJob {
        CSpanFunction update = nullptr;
        float* field = nullptr;
        CKernelConstants constants{};
    };
    CJob m_job;
    int m_processCpus = 1; // this process's usable CPUs, counted at the first update of a run
    int m_columns = 0, m_rows = 0;
    std::function<void()> m_helperDelay;
    std::vector<int> m_blockFirst; // member n advances m_blockFirst[n]…m_blockFirst[n + 1] - 1
    // Per member: three ring columns, and four copies (its first two and last two columns as
    // they were), each starting a cache line.
    std::vector<double> m_ringStore;
    double* m_rings = nullptr;
    std::vector<float> m_copyStore;
    float* m_copies = nullptr;
    int m_copyStride = 0;
    const std::function<void(int)> m_work = [this](int member) { AdvanceBlock(member); };
    std::unique_ptr<CKernelTeam> m_team; // last: stopped before what its members read
};
