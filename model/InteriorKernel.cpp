// Dispatch of the interior update, and its share between the threads of a team. Each thread
// owns a block of columns, the same from step to step, so that its columns stay in its core's
// caches. A block's two end columns need the old columns beside them, which the neighbours
// advance meanwhile: each thread copies its end columns (and the ones inside them, which it
// overwrites before it reaches its ends) before it writes anything, advances the columns
// between its ends, and only then waits for the neighbours' copies and does its ends.
#include "model/InteriorKernel.h"

#include "model/SoilModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// count elements of v, the first on a 64-byte boundary.
template <class T> T* AlignedStorage(std::vector<T>& v, std::size_t count) {
    constexpr std::size_t kLine = 64 / sizeof(T);
    v.assign(count + kLine, T{});
    const auto address = reinterpret_cast<std::uintptr_t>(v.data());
    return v.data() + ((64 - address % 64) % 64) / sizeof(T);
}

// The widest vector of an instruction set must fit in a column's interior rows.
CKernelPath NarrowEnough(CKernelPath path, int rows) {
    if (path == CKernelPath::Avx512 && rows - 2 < 8)
        return CKernelPath::Avx2;
    return path;
}

struct CProcessorFeatures {
    bool sse2 = false, avx2 = false, avx512f = false;
};

const CProcessorFeatures& Processor() {
    static const CProcessorFeatures features = [] {
        CProcessorFeatures f;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        f.sse2 = __builtin_cpu_supports("sse2");
        f.avx2 = __builtin_cpu_supports("avx2");
        f.avx512f = __builtin_cpu_supports("avx512f");
#endif
        return f;
    }();
    return features;
}

// The division-free form's error analysis assumes that no product of the coefficients leaves
// the normal range of double, which holds for any positive normal float coefficients.
bool DivisionFreeIsSafe(const CKernelCoefficients& c) {
    for (float x : {c.dx2, c.dy2, c.dt, c.diffusivity})
        if (!(std::isnormal(x) && x > 0.0f))
            return false;
    return true;
}
} // namespace

CInteriorKernel::CInteriorKernel() = default;
CInteriorKernel::~CInteriorKernel() = default;

bool CInteriorKernel::Supports(CKernelPath path) {
    switch (path) {
    case CKernelPath::Auto:
    case CKernelPath::Reference:
    case CKernelPath::Portable:
        return true;
    case CKernelPath::Sse2:
        return Processor().sse2;
    case CKernelPath::Avx2:
        return Processor().avx2;
    case CKernelPath::Avx512:
        return Processor().avx512f;
    }
    return false;
}

CKernelPath CInteriorKernel::BestPath() {
    static const CKernelPath best = [] {
        for (CKernelPath p : {CKernelPath::Avx512, CKernelPath::Avx2, CKernelPath::Sse2})
            if (Supports(p))
                return p;
        return CKernelPath::Portable;
    }();
    return best;
}

const char* CInteriorKernel::PathName(CKernelPath path) {
    switch (path) {
    case CKernelPath::Auto:
        return "auto";
    case CKernelPath::Reference:
        return "reference";
    case CKernelPath::Portable:
        return "portable";
    case CKernelPath::Sse2:
        return "sse2";
    case CKernelPath::Avx2:
        return "avx2";
    case CKernelPath::Avx512:
        return "avx512";
    }
    return "?";
}

CKernelPath CInteriorKernel::Path() const {
    const CKernelPath path = m_path.load(std::memory_order_relaxed);
    if (path == CKernelPath::Auto || !Supports(path))
        return BestPath();
    return path;
}

int CInteriorKernel::Threads() const {
    const int used = m_used.load(std::memory_order_relaxed);
    if (used != 0)
        return used;
    const int cpus = m_cpus.load(std::memory_order_relaxed);
    return TeamSize(m_threads.load(std::memory_order_relaxed), cpus >= 1 ? cpus : ::UsableCpus(), kColumns, kRows);
}

void CInteriorKernel::Resize(int columns, int rows) {
    m_columns = columns;
    m_rows = rows;
    m_ringStore.clear();
    m_copyStore.clear();
    m_blockFirst.clear();
}

void CInteriorKernel::Plan(int threads) {
    // Equal blocks, the first ones a column wider where the interior does not divide.
    const int interior = m_columns - 2;
    m_blockFirst.assign(std::size_t(threads) + 1, 1);
    for (int n = 0; n < threads; ++n)
        m_blockFirst[std::size_t(n) + 1] = m_blockFirst[std::size_t(n)] + interior / threads + (n < interior % threads);
    m_rings = AlignedStorage(m_ringStore, std::size_t(threads) * 3 * std::size_t(RingStride(m_rows)));
    m_copyStride = (m_rows + 15) / 16 * 16;
    m_copies = AlignedStorage(m_copyStore, std::size_t(threads) * 4 * std::size_t(m_copyStride));
}

bool CInteriorKernel::Advance(float* field, int columns, int rows, const CKernelCoefficients& coefficients) {
    if (columns < kSmallestGrid || columns > kLargestGrid || rows < kSmallestGrid || rows > kLargestGrid)
        return false;
    const CSpanFunction update = SpanFunctionFor(NarrowEnough(Path(), rows));
    if (update == nullptr)
        return false;
    // The CPUs are counted on the worker, whose mask the helpers inherit.
    if (m_reconsider.exchange(false, std::memory_order_relaxed))
        m_processCpus = ::UsableCpus();
    const int cpus = m_cpus.load(std::memory_order_relaxed);
    const int threads = TeamSize(m_threads.load(std::memory_order_relaxed), cpus >= 1 ? cpus : m_processCpus, columns, rows);
    m_used.store(threads, std::memory_order_relaxed);
    if (columns != m_columns || rows != m_rows)
        Resize(columns, rows);
    if (int(m_blockFirst.size()) != threads + 1)
        Plan(threads);

    CKernelConstants& k = m_job.constants;
    k.dx2 = coefficients.dx2;
    k.dy2 = coefficients.dy2;
    k.dt = coefficients.dt;
    k.diffusivity = coefficients.diffusivity;
    k.scaledInverseDx2 = k.dt * k.diffusivity / k.dx2;
    k.scaledInverseDy2 = k.dt * k.diffusivity / k.dy2;
    k.divisionFree = m_divisionFree.load(std::memory_order_relaxed) && DivisionFreeIsSafe(coefficients);
    m_job.update = update;
    m_job.field = field;
    if (threads == 1) {
        m_team.reset();
        CColumnSpan span;
        span.field = field;
        span.rows = rows;
        span.ring = m_rings;
        span.first = 1;
        span.last = columns - 2;
        span.oldBefore = field;
        span.oldAfter = field + std::ptrdiff_t(rows) * (columns - 1);
        update(span, k);
        return true;
    }
    if (!m_team || m_team->Size() != threads) {
        m_team.reset();
        m_team = std::make_unique<CKernelTeam>(threads);
    }
    m_team->Run(m_work);
    return true;
}

void CInteriorKernel::AdvanceBlock(int member) {
    if (member != 0 && m_helperDelay)
        m_helperDelay();
    const CJob& job = m_job;
    const int rows = m_rows;
    const std::size_t columnBytes = sizeof(float) * std::size_t(rows);
    const auto column = [&](int i) { return job.field + std::ptrdiff_t(rows) * i; };
    // Copy n of member m: 0 its first column, 1 the next, 2 the one before its last, 3 its last.
    const auto copy = [&](int m, int n) { return m_copies + std::ptrdiff_t(m_copyStride) * (4 * m + n); };
    const int first = m_blockFirst[std::size_t(member)], last = m_blockFirst[std::size_t(member) + 1] - 1;
    for (const auto& [n, i] : {std::pair{0, first}, std::pair{1, first + 1}, std::pair{2, last - 1}, std::pair{3, last}})
        std::memcpy(copy(member, n), column(i), columnBytes);
    CKernelTeam::CToken copied = m_team->Arrive();

    CColumnSpan span;
    span.field = job.field;
    span.rows = rows;
    span.ring = m_rings + std::ptrdiff_t(member) * 3 * RingStride(rows);
    // Between the ends: the block's own columns, not yet written.
    span.first = first + 1;
    span.last = last - 1;
    span.oldBefore = column(first);
    span.oldAfter = column(last);
    job.update(span, job.constants);

    m_team->Wait(copied);
    const bool leftEdge = member == 0, rightEdge = member == m_team->Size() - 1;
    span.first = span.last = first;
    span.oldBefore = leftEdge ? column(0) : copy(member - 1, 3);
    span.oldAfter = copy(member, 1);
    job.update(span, job.constants);
    span.first = span.last = last;
    span.oldBefore = copy(member, 2);
    span.oldAfter = rightEdge ? column(m_columns - 1) : copy(member + 1, 0);
    job.update(span, job.constants);
}

void CSoilModel::InteriorUpdate() {
    // Advance refuses the Reference path, and leaves the field as it was.
    const CKernelCoefficients coefficients{m_dx2, m_dy2, m_dt, m_diffusivity};
    if (!m_kernel.Advance(m_T.Data(), m_T.Columns(), m_T.Rows(), coefficients))
        InteriorUpdateReference();
}
