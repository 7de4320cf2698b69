// Dispatch of the interior update and its hand-over to the helper threads. Each thread owns a
// block of columns, the same from step to step, so that its columns stay in its core's caches;
// on two threads the worker advances the middle columns, where the floor, the walls and the
// source lie, and the helper the two outer parts, which the boundary phases do not touch. Each
// thread reads the columns next to its block from copies their owner made before writing them,
// and every span visits the column that needs another thread's copy last, so that the copy has
// long arrived when it is read.
#include "model/InteriorKernel.h"

#include "model/SoilModel.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// Points `span` at one span of a thread's plan: its columns, and the old columns beside them,
// from the copies (slot) or the field (column). The worker and every helper aim theirs alike.
template <typename Slot, typename Column>
void AimSpan(CColumnSpan& span, const CSpanPlan& p, const Slot& slot, const Column& column) {
    span.first = p.first;
    span.last = p.last;
    span.step = p.step;
    span.oldBefore = p.beforeSlot >= 0 ? slot(p.beforeSlot) : column(p.beforeColumn);
    span.oldAfter = p.afterSlot >= 0 ? slot(p.afterSlot) : column(p.afterColumn);
    span.afterReady = p.afterReady;
}

// On two threads, the worker's columns, middleFirst…middleLast around the middle of the grid; the helper
// takes 1…middleFirst - 1 and middleLast + 1…columns - 2. The middle widens when the worker waits for the
// helper and narrows when the helper finishes first, so that the two meet however fast their cores run; it
// always holds the middle 40 % of the grid, where the floor, the walls and the source lie at the default
// geometry (columns 44…104 of 150), and leaves the helper at least one column on each side. The bounds are
// fractions of the width: in 150ths, as at the default.
constexpr int kMiddleAt = 74, kNarrowestFirstAt = 44, kNarrowestLastAt = 104;
constexpr int kStartFirstAt = 35, kStartLastAt = 112, kWidthUnit = 150;
// Steps in a row that must find the same thread waiting before a column moves.
constexpr int kBalanceSteps = 4;
// The interior cells each thread of a team the run decides must get, some 1.5 µs of work: at
// 150 x 100 only one and two threads are tried.
constexpr int kLeastCellsPerThread = 6000;
// The spin budget: a quarter of a one-thread update once the run has timed its updates, within
// these bounds; the smallest until then. Pauses between two looks at the clock.
constexpr long kShortestSpin = 1000, kLongestSpin = 50000; // ns
// A team that fits in the CPUs beside the machine's other runnable threads keeps no thread from
// a CPU by polling, and sleeping would cost a wake-up through the scheduler, up to 300 µs on a
// virtual machine: its helpers poll for the next request over kRequestSpinPeriods periods from
// one update to the next, and its threads wait for each other over kFitWaitScale spin budgets,
// at most kLongestRequestSpin. Otherwise (a forced team larger than the CPUs, or other work
// running) a team polls for half a period and one budget, so as to leave the CPU to the thread
// it waits for, and the trial finds such a team slow. Whether the team still fits is read again
// every kFitCheckUpdates updates on a team, some milliseconds, from /proc/loadavg.
constexpr int kFitCheckUpdates = 256;
constexpr double kRequestSpinPeriods = 1.5;
constexpr double kFitWaitScale = 4.0;
constexpr long kLongestRequestSpin = 1000000; // ns
// From three threads up the block widths follow the threads' speeds, judged over windows of this
// many updates by the median span time of each block: the cores of a shared machine run at
// different speeds, and the slowest block sets the step's time. Each window moves the widths
// halfway toward those that would balance the window's speeds.
constexpr int kBlockWindow = 16;
constexpr double kBlockFollow = 0.5;
constexpr int kPausesPerClockReading = 16;

using CClock = std::chrono::steady_clock;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Polls `ready` until it holds (true) or `nanoseconds` have passed (false), reading the clock
// only every few pauses.
template <class Ready> bool SpinUntil(long nanoseconds, Ready ready) {
    const auto deadline = CClock::now() + std::chrono::nanoseconds(nanoseconds);
    for (int n = 1;; ++n) {
        if (ready())
            return true;
        Pause();
        if (n % kPausesPerClockReading == 0 && CClock::now() >= deadline)
            return false;
    }
}

void Prefetch(const float* column, int rows) {
    for (int k = 0; k < rows; k += 16)
        __builtin_prefetch(column + k);
}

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

bool CSignal::Publish(unsigned value) {
    // Sequentially consistent with the waiters' count and check: either a waiter sees the new
    // value before it sleeps, or this sees it counted and wakes it.
    m_value.store(value, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) == 0)
        return false;
    m_value.notify_all();
    return true;
}

bool CSignal::PublishEach(CSignal* const* targets, int count, unsigned value) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences: there each signal is published on its own.
    bool woke = false;
    for (int n = 0; n < count; ++n)
        woke = targets[n]->Publish(value) || woke;
    return woke;
#else
    // As Publish, with the fence between every store and every count of sleepers.
    for (int n = 0; n < count; ++n)
        targets[n]->m_value.store(value, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool woke = false;
    for (int n = 0; n < count; ++n)
        if (targets[n]->m_sleepers.load(std::memory_order_seq_cst) != 0) {
            targets[n]->m_value.notify_all();
            woke = true;
        }
    return woke;
#endif
}

unsigned CSignal::AwaitChange(unsigned old, bool* slept) {
    if (slept != nullptr)
        *slept = false;
    unsigned seen = old;
    if (SpinUntil(m_spinNanoseconds.load(std::memory_order_relaxed), [&] {
            seen = m_value.load(std::memory_order_acquire);
            return seen != old;
        }))
        return seen;
    if (slept != nullptr)
        *slept = true;
    for (;;) {
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (m_value.load(std::memory_order_seq_cst) == old)
            m_value.wait(old, std::memory_order_acquire);
        m_sleepers.fetch_sub(1, std::memory_order_relaxed);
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

bool CSignal::AwaitEach(CSignal* const* targets, int count, unsigned expected) {
    if (count == 0)
        return false;
    // Each round reads every signal still awaited, so that the lines of those that have changed
    // arrive together: one after another, seven helpers' lines took 1.5 µs once the last had
    // finished. Past the first one's spin budget, the rest are awaited in turn, and may sleep.
    std::uint32_t pending = count == 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << count) - 1;
    if (SpinUntil(targets[0]->m_spinNanoseconds.load(std::memory_order_relaxed), [&] {
            for (std::uint32_t rest = pending; rest != 0; rest &= rest - 1) {
                const int which = std::countr_zero(rest);
                if (targets[which]->m_value.load(std::memory_order_acquire) == expected)
                    pending &= ~(std::uint32_t(1) << which);
            }
            return pending == 0;
        }))
        return false;
    bool slept = false;
    for (; pending != 0; pending &= pending - 1)
        slept = targets[std::countr_zero(pending)]->AwaitValue(expected) || slept;
    return slept;
}

// A helper's signals, each on its own cache line, its ring and its thread.
struct CInteriorKernel::CHelper {
    alignas(64) CSignal request; // the update's number, or the stop
    alignas(64) CSignal copied;  // the update whose shared copies the helper made
    alignas(64) CSignal done;    // the update the helper finished
    double spanSeconds = 0.0;    // the time its spans took, when the worker balances the blocks
    alignas(64) std::vector<double> ringStore;
    double* ring = nullptr;
    std::thread thread;
};

CInteriorKernel::CInteriorKernel() = default;

CInteriorKernel::~CInteriorKernel() {
    m_stopHelpers = true;
    for (auto& helper : m_helpers)
        helper->request.Publish(helper->request.Value() + 1);
    for (auto& helper : m_helpers)
        helper->thread.join();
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

int CInteriorKernel::MostThreadsFor(int columns) {
    // Two threads share any grid; from three up, each block holds two columns at least.
    return std::clamp((columns - 2) / 2, 2, CThreadChoice::kMostThreads);
}

int CInteriorKernel::MostDecidedThreads(int columns, int rows) {
    // A team is tried only where each thread gets a few microseconds of work; two threads always
    // are, as on the default grid.
    return std::min(MostThreadsFor(columns), std::max(2, (columns - 2) * (rows - 2) / kLeastCellsPerThread));
}

int CInteriorKernel::Threads() const {
    const int used = m_used.load(std::memory_order_relaxed);
    if (used != 0)
        return used;
    const int threads = m_threads.load(std::memory_order_relaxed);
    if (threads >= 1)
        return std::min(threads, CThreadChoice::kMostThreads);
    // The largest count a run on the default grid tries.
    int largest = 1;
    while (2 * largest <= std::min(::UsableCpus(), MostDecidedThreads(kColumns, kRows)))
        largest *= 2;
    return largest;
}

bool CInteriorKernel::WorkerSleeps() const {
    for (const auto& helper : m_helpers)
        if (helper->done.Sleeping() || helper->copied.Sleeping())
            return true;
    return false;
}

void CInteriorKernel::SetSpinBudget(long nanoseconds) {
    m_spinNanoseconds = nanoseconds;
    m_requestSpin = std::max(m_requestSpin, nanoseconds);
    m_workerCopied.SetSpinBudget(nanoseconds);
    for (const auto& helper : m_helpers) {
        helper->request.SetSpinBudget(m_requestSpin);
        helper->copied.SetSpinBudget(nanoseconds);
        helper->done.SetSpinBudget(nanoseconds);
    }
}

void CInteriorKernel::ApplySettings() {
    const int threads = m_threads.load(std::memory_order_relaxed);
    const bool reconsider = m_reconsider.exchange(false, std::memory_order_relaxed);
    const int most = threads == 0 ? m_mostDecided : m_mostForced;
    if (threads == m_choiceFor && most == m_choiceMost && !reconsider)
        return;
    m_choiceFor = threads;
    m_choiceMost = most;
    // The CPUs are counted on the worker, whose mask the helpers inherit.
    m_usableCpus = ::UsableCpus();
    m_choice.Reset(threads < 0 ? 0 : threads, threads <= 0 ? m_usableCpus : 0, most);
    // The largest team this run may take (before any update, what the choice uses: the largest
    // count a trial tries, or the forced one) beside what else the machine runs now, this thread
    // aside: no helper of ours polls between runs long enough to count.
    m_teamFits = TeamFits(m_choice.Used(), 1);
    m_fitCheck = 0;
    m_requestSpin = kShortestSpin;
    m_period = 0.0;
    m_lastThreads = 0;
    SetSpinBudget(kShortestSpin);
    m_used.store(m_choice.Used(), std::memory_order_relaxed);
    m_fellBack.store(false, std::memory_order_relaxed);
}

void CInteriorKernel::Resize(int columns, int rows) {
    m_columns = columns;
    m_rows = rows;
    const int ring = 3 * RingStride(rows);
    m_ring = AlignedStorage(m_ringStore, std::size_t(ring));
    for (auto& helper : m_helpers)
        helper->ring = AlignedStorage(helper->ringStore, std::size_t(ring));
    m_mostForced = MostThreadsFor(columns);
    m_mostDecided = MostDecidedThreads(columns, rows);
    m_edgeStride = (rows + 15) / 16 * 16;
    m_edgeSlots = 0;
    m_planThreads = 0;
    m_teams.assign(std::size_t(CThreadChoice::kMostThreads) + 1, CTeamBlocks{});

    const auto at = [columns](int fraction) { return columns * fraction / kWidthUnit; };
    m_widestFirst = 2;
    m_widestLast = columns - 3;
    const int middle = std::clamp(at(kMiddleAt), 3, columns - 3);
    m_narrowestFirst = std::clamp(at(kNarrowestFirstAt), m_widestFirst, middle - 1);
    m_narrowestLast = std::clamp(at(kNarrowestLastAt), middle, m_widestLast);
    m_middleFirst = std::clamp(at(kStartFirstAt), m_widestFirst, m_narrowestFirst);
    m_middleLast = std::clamp(at(kStartLastAt), m_narrowestLast, m_widestLast);
    m_balance = 0;
}

void CInteriorKernel::Plan(int threads) {
    const int columns = m_columns;
    CTeamBlocks& team = m_teams[std::size_t(threads)];
    if (threads != 2 && int(team.widths.size()) != threads) {
        // Equal widths to start from, the first blocks a column wider where they do not divide.
        const int interior = columns - 2;
        team.widths.assign(std::size_t(threads), interior / threads);
        for (int n = 0; n < interior % threads; ++n)
            ++team.widths[std::size_t(n)];
        team.seconds.assign(std::size_t(threads), {});
    }
    if (threads == m_planThreads &&
        (threads == 2 ? m_middleFirst == m_planFirst && m_middleLast == m_planLast : team.widths == m_planWidths))
        return;
    m_planThreads = threads;
    m_planFirst = m_middleFirst;
    m_planLast = m_middleLast;
    m_planWidths = threads == 2 ? std::vector<int>{} : team.widths;

    // The blocks: first…last of a thread. Two threads: the worker's middle and the helper's outer
    // parts. More: as many blocks as threads, the worker's the middle one.
    struct CBlock {
        int thread, first, last;
    };
    std::vector<CBlock> blocks;
    if (threads == 2) {
        blocks = {{1, 1, m_middleFirst - 1}, {0, m_middleFirst, m_middleLast}, {1, m_middleLast + 1, columns - 2}};
    } else {
        const int workerBlock = threads / 2;
        m_blockThread.resize(std::size_t(threads));
        int first = 1;
        for (int n = 0; n < threads; ++n) {
            const int width = team.widths[std::size_t(n)];
            const int thread = n == workerBlock ? 0 : n < workerBlock ? n + 1 : n;
            m_blockThread[std::size_t(n)] = thread;
            blocks.push_back({thread, first, first + width - 1});
            first += width;
        }
    }

    m_plans.assign(std::size_t(threads), CThreadPlan{});
    int slots = 0;
    // The shared copies: each block's first and last columns where another thread's lie beside.
    std::vector<int> slotOf(std::size_t(columns), -1), ownerOf(std::size_t(columns), -1);
    for (const CBlock& block : blocks) {
        CThreadPlan& plan = m_plans[std::size_t(block.thread)];
        for (const auto& [column, seam] :
             {std::pair{block.first, block.first > 1}, std::pair{block.last, block.last < columns - 2}}) {
            if (!seam || slotOf[std::size_t(column)] >= 0)
                continue;
            slotOf[std::size_t(column)] = slots;
            ownerOf[std::size_t(column)] = block.thread;
            plan.shared[plan.sharedCount++] = {column, slots++};
        }
    }
    // The old column beside a block: an edge of the field, or a neighbour's copy, awaited on its
    // owner's signal.
    const auto beside = [&](CSpanPlan& span, int column) {
        if (column == 0 || column == columns - 1) {
            span.afterColumn = column;
            return;
        }
        span.afterSlot = slotOf[std::size_t(column)];
        const int owner = ownerOf[std::size_t(column)];
        span.afterReady = owner == 0 ? &m_workerCopied : &m_helpers[std::size_t(owner - 1)]->copied;
    };
    // Every span goes right but for single columns: a span going left over many columns sets the
    // core's prefetcher running on into the next block to the left, whose owner then takes its
    // last columns back from this core, at twice their cost.
    for (const CBlock& block : blocks) {
        CThreadPlan& plan = m_plans[std::size_t(block.thread)];
        CSpanPlan& right = plan.spans[plan.spanCount++];
        right.step = 1;
        right.last = block.last;
        if (block.first == 1) {
            // From the field's edge toward the neighbour.
            right.first = 1;
            right.beforeColumn = 0;
            beside(right, block.last + 1);
            continue;
        }
        // A neighbour on the left: first + 1…last, then first alone, the last to need another
        // thread's copy, with its right neighbour read from this thread's own copy. A block one
        // column wide (the helper's right part on two threads) is that column alone.
        right.first = block.first + 1;
        right.beforeColumn = block.first;
        beside(right, block.last + 1);
        plan.own[plan.ownCount++] = {block.first + 1, slots};
        CSpanPlan& left = plan.spans[plan.spanCount++];
        left.first = block.first;
        left.last = block.first;
        left.step = -1;
        left.beforeSlot = slots++;
        beside(left, block.first - 1);
    }
    if (slots > m_edgeSlots) {
        m_edgeSlots = slots;
        m_edges = AlignedStorage(m_edgeStore, std::size_t(slots) * std::size_t(m_edgeStride));
    }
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

    CColumnSpan mine;
    mine.field = field;
    mine.rows = rows;
    mine.ring = m_ring;
    if (threads == 1) {
        mine.first = 1;
        mine.last = columns - 2;
        mine.oldBefore = field;
        mine.oldAfter = field + std::ptrdiff_t(rows) * (columns - 1);
        update(mine, k);
        if (observe)
            Observe(1, Now() - start, false);
        return true;
    }

    if (int(m_helpers.size()) < threads - 1)
        StartHelpers(threads - 1);
    Plan(threads);
    if (observe)
        FollowPeriod(start, threads);
    const std::size_t columnBytes = sizeof(float) * std::size_t(rows);
    const auto column = [&](int i) { return field + std::ptrdiff_t(rows) * i; };
    const auto slot = [&](int n) { return m_edges + std::ptrdiff_t(m_edgeStride) * n; };
    const CThreadPlan& plan = m_plans[0];
    // Rewritten only when they change, so that the helpers' cached copy stays valid.
    if (m_job.function != update)
        m_job.function = update;
    if (m_job.field != field)
        m_job.field = field;
    if (m_job.rows != rows)
        m_job.rows = rows;
    if (std::memcmp(&m_job.constants, &k, sizeof k) != 0)
        m_job.constants = k;
    if (m_job.edges != m_edges)
        m_job.edges = m_edges;
    if (m_job.edgeStride != m_edgeStride)
        m_job.edgeStride = m_edgeStride;
    if (m_job.timeSpans != (threads > 2))
        m_job.timeSpans = threads > 2;
    const unsigned request = ++m_request;
    CSignal* requests[CThreadChoice::kMostThreads];
    for (int h = 0; h < threads - 1; ++h)
        requests[h] = &m_helpers[std::size_t(h)]->request;
    const bool helperSlept = CSignal::PublishEach(requests, threads - 1, request);
    // The copies after the request, so that the helpers start meanwhile: the copies' lines are
    // in the readers' caches, and taking them back costs about a microsecond.
    for (int n = 0; n < plan.sharedCount; ++n)
        std::memcpy(slot(plan.shared[n].slot), column(plan.shared[n].column), columnBytes);
    m_workerCopied.Publish(request);

    for (int n = 0; n < plan.ownCount; ++n)
        std::memcpy(slot(plan.own[n].slot), column(plan.own[n].column), columnBytes);
    mine.afterValue = request;
    const bool balance = m_job.timeSpans;
    const auto spansStart = balance ? CClock::now() : CClock::time_point{};
    for (int n = 0; n < plan.spanCount; ++n) {
        AimSpan(mine, plan.spans[n], slot, column);
        update(mine, k);
    }
    const double workerSeconds =
        balance ? std::chrono::duration<double>(CClock::now() - spansStart).count() : 0.0;

    if (threads == 2)
        Rebalance(m_helpers[0]->done.Value() == request);
    // Late: a helper had gone to sleep since the last step, or the worker gave up waiting for
    // one. Either costs a round trip through the scheduler, more than the threads save at small grids.
    bool late = helperSlept;
    static_assert(CThreadChoice::kMostThreads - 1 <= 32, "AwaitEach takes at most 32 signals");
    CSignal* done[CThreadChoice::kMostThreads];
    for (int h = 0; h < threads - 1; ++h)
        done[h] = &m_helpers[std::size_t(h)]->done;
    late = CSignal::AwaitEach(done, threads - 1, request) || late;
    if (balance)
        BalanceBlocks(workerSeconds, threads);
    if (observe)
        Observe(threads, Now() - start, late);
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
        SetSpinBudget(WaitBudget());
    m_used.store(m_choice.Used(), std::memory_order_relaxed);
    m_fellBack.store(m_choice.FellBack(), std::memory_order_relaxed);
}

bool CInteriorKernel::TeamFits(int team, int ours) const {
    const int others = std::max(0, ::RunnableThreads().value_or(ours) - ours);
    return team + others <= m_usableCpus;
}

long CInteriorKernel::WaitBudget() const {
    const double seconds = m_choice.SpinSeconds();
    return m_teamFits ? std::clamp(long(kFitWaitScale * seconds * 1e9), kShortestSpin, kLongestRequestSpin)
                      : std::clamp(long(seconds * 1e9), kShortestSpin, kLongestSpin);
}

void CInteriorKernel::FollowPeriod(double start, int threads) {
    // Between two updates the helpers wait while the worker runs the step's other phases, whose
    // cells lie in the helpers' caches and cost more than on one thread: their polling for the
    // next request covers a share of the time from one update's start to the next, within the
    // bounds. A team that fits follows the longer of the average and the last period at once: an
    // update slowed by a wake-up (some 300 µs on a virtual machine) would otherwise leave every
    // helper asleep at the next request, and the worker asleep waiting for them, step after step.
    const double period = start - m_lastStart;
    m_lastStart = start;
    if (m_lastThreads != threads || !(period > 0.0)) {
        m_lastThreads = threads;
        return;
    }
    m_period = m_period > 0.0 ? m_period + (period - m_period) / 16.0 : period;
    if (++m_fitCheck == kFitCheckUpdates) {
        // Other work may have started since the run began: the team's own threads run (they
        // work or poll), the rest belongs to others.
        m_fitCheck = 0;
        const bool fits = TeamFits(threads, threads);
        if (fits != m_teamFits) {
            m_teamFits = fits;
            SetSpinBudget(WaitBudget());
        }
    }
    const double followed = m_teamFits ? kRequestSpinPeriods * std::max(m_period, period) : 0.5 * m_period;
    const long spin = std::clamp(long(followed * 1e9), std::max(kShortestSpin, m_spinNanoseconds),
                                 m_teamFits ? kLongestRequestSpin : kLongestSpin);
    // Rewritten only when it moves by a quarter: the helpers read it while they poll.
    if (spin > m_requestSpin + m_requestSpin / 4 || spin < m_requestSpin - m_requestSpin / 4) {
        m_requestSpin = spin;
        for (auto& helper : m_helpers)
            helper->request.SetSpinBudget(spin);
    }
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

void CInteriorKernel::BalanceBlocks(double workerSeconds, int threads) {
    CTeamBlocks& team = m_teams[std::size_t(threads)];
    for (int n = 0; n < threads; ++n) {
        const int thread = m_blockThread[std::size_t(n)];
        team.seconds[std::size_t(n)].push_back(thread == 0 ? workerSeconds
                                                             : m_helpers[std::size_t(thread - 1)]->spanSeconds);
    }
    if (int(team.seconds[0].size()) < kBlockWindow)
        return;
    // Each block's speed in columns per second, and the widths that would give every block the
    // same time at those speeds.
    const auto count = std::size_t(threads);
    std::vector<double> speed(count);
    double total = 0.0;
    for (int n = 0; n < threads; ++n) {
        auto& seconds = team.seconds[std::size_t(n)];
        std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(seconds.size() / 2), seconds.end());
        const double typical = std::max(seconds[seconds.size() / 2], 1e-9);
        seconds.clear();
        speed[std::size_t(n)] = team.widths[std::size_t(n)] / typical;
        total += speed[std::size_t(n)];
    }
    const int interior = m_columns - 2;
    // Halfway there, at least two columns a block; the widths rounded down, then the columns left
    // over to the largest remainders, or those given too many (the two-column floor) taken from
    // the widest blocks.
    std::vector<double> wanted(count);
    std::vector<int> widths(count);
    int given = 0;
    for (int n = 0; n < threads; ++n) {
        const double balanced = interior * speed[std::size_t(n)] / total;
        const double width = team.widths[std::size_t(n)];
        wanted[std::size_t(n)] = std::max(2.0, width + kBlockFollow * (balanced - width));
        widths[std::size_t(n)] = int(wanted[std::size_t(n)]);
        given += widths[std::size_t(n)];
    }
    const auto remainder = [&](int n) { return wanted[std::size_t(n)] - widths[std::size_t(n)]; };
    for (; given < interior; ++given) {
        int pick = 0;
        for (int n = 1; n < threads; ++n)
            if (remainder(n) > remainder(pick))
                pick = n;
        ++widths[std::size_t(pick)];
        wanted[std::size_t(pick)] = widths[std::size_t(pick)]; // its remainder taken
    }
    for (; given > interior; --given)
        --*std::max_element(widths.begin(), widths.end());
    team.widths = widths;
}

void CInteriorKernel::StartHelpers(int helpers) {
    const int ring = 3 * RingStride(m_rows);
    while (int(m_helpers.size()) < helpers) {
        auto helper = std::make_unique<CHelper>();
        helper->ring = AlignedStorage(helper->ringStore, std::size_t(ring));
        helper->request.SetSpinBudget(m_requestSpin);
        helper->copied.SetSpinBudget(m_spinNanoseconds);
        helper->done.SetSpinBudget(m_spinNanoseconds);
        CHelper& me = *helper;
        const std::size_t plan = m_helpers.size() + 1;
        m_helpers.push_back(std::move(helper));
        // The helper counts requests from the value before its first one, read here: the first
        // request may come before the thread runs.
        const unsigned seen = me.request.Value();
        me.thread = std::thread([this, &me, plan, seen] { HelperLoop(me, plan, seen); });
    }
}

void CInteriorKernel::HelperLoop(CHelper& me, std::size_t planIndex, unsigned seen) {
    for (;;) {
        seen = me.request.AwaitChange(seen);
        if (m_stopHelpers)
            return;
        const CThreadPlan& plan = m_plans[planIndex];
        const CJob& job = m_job;
        const std::size_t columnBytes = sizeof(float) * std::size_t(job.rows);
        const auto column = [&](int i) { return job.field + std::ptrdiff_t(job.rows) * i; };
        const auto slot = [&](int n) { return job.edges + std::ptrdiff_t(job.edgeStride) * n; };
        for (int n = 0; n < plan.sharedCount; ++n)
            std::memcpy(slot(plan.shared[n].slot), column(plan.shared[n].column), columnBytes);
        me.copied.Publish(seen);
        const bool timed = job.timeSpans;
        const auto spansStart = timed ? CClock::now() : CClock::time_point{};
        if (m_helperDelay)
            m_helperDelay();
        // The neighbours' copies are read at the end of each span; fetch them meanwhile.
        for (int n = 0; n < plan.spanCount; ++n)
            if (plan.spans[n].afterSlot >= 0)
                Prefetch(slot(plan.spans[n].afterSlot), job.rows);
        for (int n = 0; n < plan.ownCount; ++n)
            std::memcpy(slot(plan.own[n].slot), column(plan.own[n].column), columnBytes);

        CColumnSpan span;
        span.field = job.field;
        span.rows = job.rows;
        span.ring = me.ring;
        span.afterValue = seen;
        for (int n = 0; n < plan.spanCount; ++n) {
            AimSpan(span, plan.spans[n], slot, column);
            job.function(span, job.constants);
        }
        if (timed)
            me.spanSeconds = std::chrono::duration<double>(CClock::now() - spansStart).count();
        me.done.Publish(seen);
    }
}

void CSoilModel::InteriorUpdate() {
    // Advance refuses the Reference path, and leaves the field as it was.
    const CKernelCoefficients coefficients{m_dx2, m_dy2, m_dt, m_diffusivity};
    if (!m_kernel.Advance(m_T.Data(), m_T.Columns(), m_T.Rows(), coefficients))
        InteriorUpdateReference();
}
