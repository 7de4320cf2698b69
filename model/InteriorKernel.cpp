// Dispatch of the interior update and its hand-over to the helper thread. The worker advances
// the middle columns, where the floor, the walls and the source lie, and the helper the two
// outer parts, which the boundary phases do not touch: the field's cache lines stay with the
// core that writes them. Each thread reads the other's columns next to a seam from copies, and
// each makes the copies of its own columns before it writes them. Every span visits the column
// that needs another thread's copy last, so that the copy has long arrived when it is read.
#include "model/InteriorKernel.h"

#include "model/SoilModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// The worker's columns, middleFirst…middleLast around the middle of the grid: split…middleLast
// going right, then split - 1…middleFirst going left. The helper takes 1…middleFirst - 1 going
// right and columns - 2…middleLast + 1 going left. The middle widens when the worker waits for
// the helper and narrows when the helper finishes first, so that the two meet however fast their
// cores run; it always holds the middle 40 % of the grid, where the floor, the walls and the
// source lie at the default geometry (columns 44…104 of 150), and leaves the helper at least one
// column on each side. The bounds are fractions of the width: in 150ths, as at the default.
constexpr int kSplitAt = 74, kNarrowestFirstAt = 44, kNarrowestLastAt = 104;
constexpr int kStartFirstAt = 35, kStartLastAt = 112, kWidthUnit = 150;
// Steps in a row that must find the same thread waiting before a column moves.
constexpr int kBalanceSteps = 4;
// The old edge columns: the worker's copies of its seam columns and of the column where its two spans
// meet, the helper's copies of its seam columns.
enum { kEdgeWorkerFirst, kEdgeWorkerLast, kEdgeWorkerSplit, kEdgeHelperLeft, kEdgeHelperRight };
// The spin budget: a quarter of a one-thread update once the run has timed its updates, within
// these bounds; the smallest until then. Pauses between two looks at the clock.
constexpr long kShortestSpin = 1000, kLongestSpin = 50000; // ns
constexpr int kPausesPerClockReading = 16;

using CClock = std::chrono::steady_clock;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void Prefetch(const float* column, int rows) {
    for (int k = 0; k < rows; k += 16)
        __builtin_prefetch(column + k);
}

// count elements of v, the first on a 64-byte boundary.
template <class T>
T* AlignedStorage(std::vector<T>& v, std::size_t count) {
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

bool CSignal::Publish(unsigned value) {
    // Sequentially consistent with the waiter's flag and check: either it sees the new value
    // before it sleeps, or this sees it sleeping and wakes it.
    m_value.store(value, std::memory_order_seq_cst);
    if (!m_sleeping.load(std::memory_order_seq_cst))
        return false;
    m_value.notify_one();
    return true;
}

unsigned CSignal::AwaitChange(unsigned old, bool* slept) {
    if (slept != nullptr)
        *slept = false;
    const auto deadline = CClock::now() + std::chrono::nanoseconds(m_spinNanoseconds.load(std::memory_order_relaxed));
    for (int n = 1;; ++n) {
        const unsigned now = m_value.load(std::memory_order_acquire);
        if (now != old)
            return now;
        Pause();
        if (n % kPausesPerClockReading == 0 && CClock::now() >= deadline)
            break;
    }
    if (slept != nullptr)
        *slept = true;
    for (;;) {
        m_sleeping.store(true, std::memory_order_seq_cst);
        if (m_value.load(std::memory_order_seq_cst) == old)
            m_value.wait(old, std::memory_order_acquire);
        m_sleeping.store(false, std::memory_order_relaxed);
        const unsigned now = m_value.load(std::memory_order_acquire);
        if (now != old)
            return now;
    }
}

bool CSignal::AwaitValue(unsigned expected) {
    bool sleptOnce = false;
    unsigned now = Value();
    while (now != expected) {
        bool slept = false;
        now = AwaitChange(now, &slept);
        sleptOnce = sleptOnce || slept;
    }
    return sleptOnce;
}

CInteriorKernel::~CInteriorKernel() {
    if (!m_helper.joinable())
        return;
    m_stopHelper = true;
    m_request.Publish(m_request.Value() + 1);
    m_helper.join();
}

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
    const int threads = m_threads.load(std::memory_order_relaxed);
    if (threads >= 1)
        return threads == 1 ? 1 : 2;
    return ::UsableCpus() >= 2 ? 2 : 1;
}

void CInteriorKernel::SetSpinBudget(long nanoseconds) {
    for (CSignal* signal : {&m_request, &m_edgesReady, &m_done})
        signal->SetSpinBudget(nanoseconds);
}

void CInteriorKernel::ApplySettings() {
    const int threads = m_threads.load(std::memory_order_relaxed);
    const bool reconsider = m_reconsider.exchange(false, std::memory_order_relaxed);
    if (threads == m_choiceFor && !reconsider)
        return;
    m_choiceFor = threads;
    // The CPUs are counted on the worker, whose mask the helper inherits.
    m_choice.Reset(threads < 0 ? 0 : threads, threads == 0 ? ::UsableCpus() : 0);
    SetSpinBudget(kShortestSpin);
    m_used.store(m_choice.Used(), std::memory_order_relaxed);
    m_fellBack.store(false, std::memory_order_relaxed);
}

void CInteriorKernel::Resize(int columns, int rows) {
    m_columns = columns;
    m_rows = rows;
    const int ring = 3 * RingStride(rows);
    m_rings[0] = AlignedStorage(m_ringStore, std::size_t(2 * ring));
    m_rings[1] = m_rings[0] + ring;
    m_edgeStride = (rows + 15) / 16 * 16;
    m_edges = AlignedStorage(m_edgeStore, std::size_t(5 * m_edgeStride));

    const auto at = [columns](int fraction) { return columns * fraction / kWidthUnit; };
    m_widestFirst = 2;
    m_widestLast = columns - 3;
    m_middleSplit = std::clamp(at(kSplitAt), 3, columns - 3);
    m_narrowestFirst = std::clamp(at(kNarrowestFirstAt), m_widestFirst, m_middleSplit - 1);
    m_narrowestLast = std::clamp(at(kNarrowestLastAt), m_middleSplit, m_widestLast);
    m_middleFirst = std::clamp(at(kStartFirstAt), m_widestFirst, m_narrowestFirst);
    m_middleLast = std::clamp(at(kStartLastAt), m_narrowestLast, m_widestLast);
    m_balance = 0;
}

bool CInteriorKernel::Advance(float* field, int columns, int rows, const CKernelCoefficients& coefficients) {
    if (columns < kSmallestGrid || columns > kLargestGrid || rows < kSmallestGrid || rows > kLargestGrid)
        return false;
    const CSpanFunction update = SpanFunctionFor(NarrowEnough(Path(), rows));
    if (update == nullptr)
        return false;
    if (columns != m_columns || rows != m_rows)
        Resize(columns, rows);
    ApplySettings();
    const bool observe = m_choice.Observing();
    const int threads = m_choice.Next();
    const double start = observe ? Now() : 0.0;
    if (m_updateDelay)
        m_updateDelay(threads);
    CKernelConstants k;
    k.dx2 = coefficients.dx2;
    k.dy2 = coefficients.dy2;
    k.dt = coefficients.dt;
    k.diffusivity = coefficients.diffusivity;
    k.scaledInverseDx2 = k.dt * k.diffusivity / k.dx2;
    k.scaledInverseDy2 = k.dt * k.diffusivity / k.dy2;
    k.divisionFree = m_divisionFree.load(std::memory_order_relaxed) && DivisionFreeIsSafe(coefficients);

    const std::size_t columnBytes = sizeof(float) * std::size_t(rows);
    CColumnSpan mine;
    mine.field = field;
    mine.rows = rows;
    mine.ring = m_rings[0];
    if (threads == 1) {
        mine.first = 1;
        mine.last = columns - 2;
        mine.oldBefore = Column(field, 0);
        mine.oldAfter = Column(field, columns - 1);
        update(mine, k);
        if (observe)
            Observe(1, Now() - start, false);
        return true;
    }

    if (!m_helper.joinable())
        StartHelper();
    const int middleFirst = m_middleFirst;
    const int middleLast = m_middleLast;
    const int split = m_middleSplit;
    std::memcpy(OldEdge(kEdgeWorkerFirst), Column(field, middleFirst), columnBytes);
    std::memcpy(OldEdge(kEdgeWorkerLast), Column(field, middleLast), columnBytes);
    // Rewritten only when they change, so that the helper's cached copy stays valid.
    if (m_helperFunction != update)
        m_helperFunction = update;
    if (m_helperField != field)
        m_helperField = field;
    if (m_helperRows != rows)
        m_helperRows = rows;
    if (m_helperColumns != columns)
        m_helperColumns = columns;
    if (std::memcmp(&m_helperConstants, &k, sizeof k) != 0)
        m_helperConstants = k;
    if (m_helperMiddleFirst != middleFirst)
        m_helperMiddleFirst = middleFirst;
    if (m_helperMiddleLast != middleLast)
        m_helperMiddleLast = middleLast;
    const unsigned request = m_request.Value() + 1;
    const bool helperSlept = m_request.Publish(request);

    std::memcpy(OldEdge(kEdgeWorkerSplit), Column(field, split), columnBytes);
    mine.first = split;
    mine.last = middleLast;
    mine.step = 1;
    mine.oldBefore = Column(field, split - 1);
    mine.oldAfter = OldEdge(kEdgeHelperRight);
    mine.afterReady = &m_edgesReady;
    mine.afterValue = request;
    update(mine, k);
    mine.first = split - 1;
    mine.last = middleFirst;
    mine.step = -1;
    mine.oldBefore = OldEdge(kEdgeWorkerSplit);
    mine.oldAfter = OldEdge(kEdgeHelperLeft);
    update(mine, k);

    Rebalance(m_done.Value() == request);
    // Late: the helper had gone to sleep since the last step, or the worker gave up waiting for
    // it. Either costs a round trip through the scheduler, more than two threads save here.
    const bool late = m_done.AwaitValue(request) || helperSlept;
    if (observe)
        Observe(2, Now() - start, late);
    return true;
}

double CInteriorKernel::Now() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(CClock::now().time_since_epoch()).count();
}

void CInteriorKernel::Observe(int threads, double seconds, bool late) {
    const double spin = m_choice.SpinSeconds();
    m_choice.Record(threads, seconds, late);
    if (m_choice.SpinSeconds() != spin)
        SetSpinBudget(std::clamp(long(m_choice.SpinSeconds() * 1e9), kShortestSpin, kLongestSpin));
    m_used.store(m_choice.Used(), std::memory_order_relaxed);
    m_fellBack.store(m_choice.FellBack(), std::memory_order_relaxed);
}

void CInteriorKernel::Rebalance(bool helperFinishedFirst) {
    m_balance += helperFinishedFirst ? -1 : 1;
    if (m_balance > -kBalanceSteps && m_balance < kBalanceSteps)
        return;
    // Alternate the sides, so that the middle stays around the heated span.
    m_balanceLeft = !m_balanceLeft;
    if (m_balance > 0) {
        if (m_balanceLeft && m_middleFirst > m_widestFirst)
            --m_middleFirst;
        else if (m_middleLast < m_widestLast)
            ++m_middleLast;
    } else {
        if (m_balanceLeft && m_middleFirst < m_narrowestFirst)
            ++m_middleFirst;
        else if (m_middleLast > m_narrowestLast)
            --m_middleLast;
    }
    m_balance = 0;
}

void CInteriorKernel::StartHelper() {
    // The helper counts requests from the value before its first one.
    const unsigned seen = m_request.Value();
    m_helper = std::thread([this, seen] { HelperLoop(seen); });
}

void CInteriorKernel::HelperLoop(unsigned seen) {
    for (;;) {
        seen = m_request.AwaitChange(seen);
        if (m_stopHelper)
            return;
        float* field = m_helperField;
        const int rows = m_helperRows;
        const int columns = m_helperColumns;
        const int middleFirst = m_helperMiddleFirst;
        const int middleLast = m_helperMiddleLast;
        const auto column = [&](int i) { return field + std::ptrdiff_t(rows) * i; };
        std::memcpy(OldEdge(kEdgeHelperLeft), column(middleFirst - 1), sizeof(float) * std::size_t(rows));
        std::memcpy(OldEdge(kEdgeHelperRight), column(middleLast + 1), sizeof(float) * std::size_t(rows));
        m_edgesReady.Publish(seen);
        if (m_helperDelay)
            m_helperDelay();
        // The worker's copies are read at the end of each span; fetch them meanwhile.
        Prefetch(OldEdge(kEdgeWorkerFirst), rows);
        Prefetch(OldEdge(kEdgeWorkerLast), rows);

        CColumnSpan span;
        span.field = field;
        span.rows = rows;
        span.ring = m_rings[1];
        span.first = 1;
        span.last = middleFirst - 1;
        span.step = 1;
        span.oldBefore = column(0);
        span.oldAfter = OldEdge(kEdgeWorkerFirst);
        m_helperFunction(span, m_helperConstants);
        span.first = columns - 2;
        span.last = middleLast + 1;
        span.step = -1;
        span.oldBefore = column(columns - 1);
        span.oldAfter = OldEdge(kEdgeWorkerLast);
        m_helperFunction(span, m_helperConstants);

        m_done.Publish(seen);
    }
}

void CSoilModel::InteriorUpdate() {
    // Advance refuses the Reference path, and leaves the field as it was.
    const CKernelCoefficients coefficients{m_dx2, m_dy2, m_dt, m_diffusivity};
    if (!m_kernel.Advance(m_T.Data(), m_T.Columns(), m_T.Rows(), coefficients))
        InteriorUpdateReference();
}
