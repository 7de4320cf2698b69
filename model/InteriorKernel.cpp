// Dispatch of the interior update and its hand-over to the helper thread. The worker advances
// the middle columns, where the floor, the walls and the source lie, and the helper the two
// outer parts, which the boundary phases do not touch: the field's cache lines stay with the
// core that writes them. Each thread reads the other's columns next to a seam from copies, and
// each makes the copies of its own columns before it writes them. Every span visits the column
// that needs another thread's copy last, so that the copy has long arrived when it is read.
#include "model/InteriorKernel.h"

#include "model/SoilModel.h"

#include <cmath>
#include <cstring>

namespace {
// The worker's columns, middleFirst…middleLast around the heated span 44…104: kMiddleSplit…
// middleLast going right, then kMiddleSplit - 1…middleFirst going left. The helper takes
// 1…middleFirst - 1 going right and 148…middleLast + 1 going left. The middle widens when the
// worker waits for the helper and narrows when the helper finishes first, so that the two meet
// however fast their cores run; it always holds the heated span, whose cells the boundary
// phases touch, and leaves the helper at least one column on each side.
constexpr int kMiddleSplit = 74;
constexpr int kWidestFirst = 2, kNarrowestFirst = 44;
constexpr int kNarrowestLast = 104, kWidestLast = kColumns - 3;
// Steps in a row that must find the same thread waiting before a column moves.
constexpr int kBalanceSteps = 4;
// m_oldEdges: the worker's copies of its seam columns and of the column where its two spans
// meet, the helper's copies of its seam columns.
enum { kEdgeWorkerFirst, kEdgeWorkerLast, kEdgeWorkerSplit, kEdgeHelperLeft, kEdgeHelperRight };
// About 0.1 ms of polling before sleeping (a pause takes some 25 ns here): far longer than the
// boundary phases between two hand-overs, short enough that an idle helper soon sleeps.
constexpr int kSpins = 4096;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void Prefetch(const float* column) {
    for (int k = 0; k < kRows; k += 16)
        __builtin_prefetch(column + k);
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

void CSignal::Publish(unsigned value) {
    // Sequentially consistent with the waiter's flag and check: either it sees the new value
    // before it sleeps, or this sees it sleeping and wakes it.
    m_value.store(value, std::memory_order_seq_cst);
    if (m_sleeping.load(std::memory_order_seq_cst))
        m_value.notify_one();
}

unsigned CSignal::AwaitChange(unsigned old) {
    for (int n = 0; n < kSpins; ++n) {
        const unsigned now = m_value.load(std::memory_order_acquire);
        if (now != old)
            return now;
        Pause();
    }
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

void CSignal::AwaitValue(unsigned expected) {
    unsigned now = Value();
    while (now != expected)
        now = AwaitChange(now);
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
    static const int automatic = std::thread::hardware_concurrency() > 1 ? 2 : 1;
    const int threads = m_threads.load(std::memory_order_relaxed);
    if (threads == 1 || threads == 2)
        return threads;
    return automatic;
}

void CInteriorKernel::Advance(float (*field)[kRows], const CKernelCoefficients& coefficients) {
    const CSpanFunction update = SpanFunctionFor(Path());
    if (update == nullptr)
        return;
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
    mine.ring = m_rings[0];
    if (Threads() == 1) {
        mine.first = 1;
        mine.last = kColumns - 2;
        mine.oldBefore = field[0];
        mine.oldAfter = field[kColumns - 1];
        update(mine, k);
        return;
    }

    if (!m_helper.joinable())
        StartHelper();
    const int middleFirst = m_middleFirst;
    const int middleLast = m_middleLast;
    std::memcpy(m_oldEdges[kEdgeWorkerFirst], field[middleFirst], sizeof m_oldEdges[0]);
    std::memcpy(m_oldEdges[kEdgeWorkerLast], field[middleLast], sizeof m_oldEdges[0]);
    // Rewritten only when they change, so that the helper's cached copy stays valid.
    if (m_helperFunction != update)
        m_helperFunction = update;
    if (m_helperField != field)
        m_helperField = field;
    if (std::memcmp(&m_helperConstants, &k, sizeof k) != 0)
        m_helperConstants = k;
    if (m_helperMiddleFirst != middleFirst)
        m_helperMiddleFirst = middleFirst;
    if (m_helperMiddleLast != middleLast)
        m_helperMiddleLast = middleLast;
    const unsigned request = m_request.Value() + 1;
    m_request.Publish(request);

    std::memcpy(m_oldEdges[kEdgeWorkerSplit], field[kMiddleSplit], sizeof m_oldEdges[0]);
    mine.first = kMiddleSplit;
    mine.last = middleLast;
    mine.step = 1;
    mine.oldBefore = field[kMiddleSplit - 1];
    mine.oldAfter = m_oldEdges[kEdgeHelperRight];
    mine.afterReady = &m_edgesReady;
    mine.afterValue = request;
    update(mine, k);
    mine.first = kMiddleSplit - 1;
    mine.last = middleFirst;
    mine.step = -1;
    mine.oldBefore = m_oldEdges[kEdgeWorkerSplit];
    mine.oldAfter = m_oldEdges[kEdgeHelperLeft];
    update(mine, k);

    Rebalance(m_done.Value() == request);
    m_done.AwaitValue(request);
}

void CInteriorKernel::Rebalance(bool helperFinishedFirst) {
    m_balance += helperFinishedFirst ? -1 : 1;
    if (m_balance > -kBalanceSteps && m_balance < kBalanceSteps)
        return;
    // Alternate the sides, so that the middle stays around the heated span.
    m_balanceLeft = !m_balanceLeft;
    if (m_balance > 0) {
        if (m_balanceLeft && m_middleFirst > kWidestFirst)
            --m_middleFirst;
        else if (m_middleLast < kWidestLast)
            ++m_middleLast;
    } else {
        if (m_balanceLeft && m_middleFirst < kNarrowestFirst)
            ++m_middleFirst;
        else if (m_middleLast > kNarrowestLast)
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
        float(*field)[kRows] = m_helperField;
        const int middleFirst = m_helperMiddleFirst;
        const int middleLast = m_helperMiddleLast;
        std::memcpy(m_oldEdges[kEdgeHelperLeft], field[middleFirst - 1], sizeof m_oldEdges[0]);
        std::memcpy(m_oldEdges[kEdgeHelperRight], field[middleLast + 1], sizeof m_oldEdges[0]);
        m_edgesReady.Publish(seen);
        // The worker's copies are read at the end of each span; fetch them meanwhile.
        Prefetch(m_oldEdges[kEdgeWorkerFirst]);
        Prefetch(m_oldEdges[kEdgeWorkerLast]);

        CColumnSpan span;
        span.field = field;
        span.ring = m_rings[1];
        span.first = 1;
        span.last = middleFirst - 1;
        span.step = 1;
        span.oldBefore = field[0];
        span.oldAfter = m_oldEdges[kEdgeWorkerFirst];
        m_helperFunction(span, m_helperConstants);
        span.first = kColumns - 2;
        span.last = middleLast + 1;
        span.step = -1;
        span.oldBefore = field[kColumns - 1];
        span.oldAfter = m_oldEdges[kEdgeWorkerLast];
        m_helperFunction(span, m_helperConstants);

        m_done.Publish(seen);
    }
}

void CSoilModel::InteriorUpdate() {
    // The fast kernel is written for the default grid; any other size takes the literal form.
    if (m_kernel.Path() == CKernelPath::Reference || m_T.Columns() != kColumns || m_T.Rows() != kRows) {
        InteriorUpdateReference();
        return;
    }
    m_kernel.Advance(reinterpret_cast<float(*)[kRows]>(m_T.Data()),
                     CKernelCoefficients{m_dx2, m_dy2, m_dt, m_diffusivity});
}
