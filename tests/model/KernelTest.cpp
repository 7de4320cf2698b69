// The fast interior kernel against the literal form, bit for bit (memcmp, so -0.0 and 0.0
// differ), on every instruction set this processor runs, on teams of several sizes, with and
// without the division-free form, on grids of several sizes.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
using Rng = std::mt19937;

// A field of any size in the kernel's layout: cell [i][k] is cells[rows * i + k].
struct Field {
    int columns = kColumns;
    int rows = kRows;
    std::vector<float> cells = std::vector<float>(std::size_t(columns) * std::size_t(rows));
    float& at(int i, int k) { return cells[std::size_t(rows) * std::size_t(i) + std::size_t(k)]; }
    const float& at(int i, int k) const { return cells[std::size_t(rows) * std::size_t(i) + std::size_t(k)]; }
    float* data() { return cells.data(); }
    const float* data() const { return cells.data(); }
};

Field SizedField(int columns, int rows) {
    return Field{columns, rows, std::vector<float>(std::size_t(columns) * std::size_t(rows))};
}

float FromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float Ulps(float base, int n) {
    std::int32_t bits;
    std::memcpy(&bits, &base, sizeof bits);
    return FromBits(std::uint32_t(bits + n));
}

float AnyFinite(Rng& rng) {
    for (;;) {
        const float f = FromBits(std::uint32_t(rng()));
        if (std::isfinite(f))
            return f;
    }
}

struct FieldKind {
    const char* name;
    std::function<void(Rng&, Field&)> fill;
};

void FillEach(Field& f, const std::function<float()>& value) {
    for (float& cell : f.cells)
        cell = value();
}

const std::vector<FieldKind>& FieldKinds() {
    static const std::vector<FieldKind> kinds = {
        {"ground temperatures",
         [](Rng& rng, Field& f) {
             std::uniform_real_distribution<float> t(-10.0f, 40.0f);
             FillEach(f, [&] { return t(rng); });
         }},
        {"every finite magnitude", [](Rng& rng, Field& f) { FillEach(f, [&] { return AnyFinite(rng); }); }},
        {"subnormals and signed zeros",
         [](Rng& rng, Field& f) {
             FillEach(f, [&] {
                 const std::uint32_t r = std::uint32_t(rng());
                 switch (r % 4) {
                 case 0:
                     return 0.0f;
                 case 1:
                     return -0.0f;
                 default: // subnormal, down to the smallest
                     return FromBits((r & 0x80000000u) | ((r & 0x7FFFFFu) >> (r % 23)));
                 }
             });
         }},
        {"neighbours one ulp apart",
         [](Rng& rng, Field& f) {
             const float base = std::uniform_real_distribution<float>(-50.0f, 50.0f)(rng);
             FillEach(f, [&] { return Ulps(base, int(rng() % 3) - 1); });
         }},
        // Neighbours a few hundred ulps from the cell put the new value within a few float ulps
        // of the old one, at every fraction of an ulp: many land next to a rounding boundary.
        {"near float rounding boundaries",
         [](Rng& rng, Field& f) {
             const float base = std::ldexp(1.0f + float(rng() % 1024) / 1024.0f, int(rng() % 60) - 30);
             FillEach(f, [&] { return Ulps(base, int(rng() % 601) - 300); });
         }},
        // The error bound of the division-free form says nothing next to an infinity.
        {"infinities among ground temperatures",
         [](Rng& rng, Field& f) {
             std::uniform_real_distribution<float> t(-10.0f, 40.0f);
             FillEach(f, [&] {
                 const std::uint32_t r = std::uint32_t(rng()) % 200;
                 return r == 0 ? INFINITY : r == 1 ? -INFINITY : t(rng);
             });
         }},
        {"huge neighbours of tiny cells",
         [](Rng& rng, Field& f) {
             FillEach(f, [&] {
                 const float big = std::ldexp(1.0f + float(rng() % 4096) / 4096.0f, 100 + int(rng() % 27));
                 return (rng() % 2 ? big : FromBits(std::uint32_t(rng()) & 0x807FFFFFu)) *
                        (rng() % 2 ? 1.0f : -1.0f);
             });
         }},
    };
    return kinds;
}

std::vector<CKernelPath> RunnablePaths() {
    std::vector<CKernelPath> paths;
    for (CKernelPath p : {CKernelPath::Portable, CKernelPath::Sse2, CKernelPath::Avx2, CKernelPath::Avx512})
        if (CInteriorKernel::Supports(p))
            paths.push_back(p);
    return paths;
}

struct Variant {
    CKernelPath path;
    int threads;
    bool divisionFree;
    std::string Name() const {
        return std::string(CInteriorKernel::PathName(path)) + ", " + std::to_string(threads) + " thread(s)" +
               (divisionFree ? ", division-free" : ", divisions");
    }
};

// Two threads split the grid as the middle and two outer parts; three put a helper on each side
// of the worker, each with one edge of the field; four and eight have helpers between two others.
constexpr int kTeams[] = {1, 2, 3, 4, 8};

// Every path on one and two threads; the larger teams, whose seams work alike on every path, on
// the best one.
std::vector<Variant> AllVariants() {
    std::vector<Variant> variants;
    for (CKernelPath p : RunnablePaths())
        for (int threads : kTeams)
            for (bool divisionFree : {true, false})
                if (threads <= 2 || p == CInteriorKernel::BestPath())
                    variants.push_back({p, threads, divisionFree});
    return variants;
}

// A kernel for each variant, its helpers started once for the whole test.
class CKernels {
  public:
    CInteriorKernel& For(const Variant& v) {
        const std::string name = v.Name();
        auto& kernel = m_kernels[name];
        if (!kernel) {
            kernel = std::make_unique<CInteriorKernel>();
            kernel->SetCpus(kMostThreads); // every team, however many CPUs this machine has
            kernel->SetPath(v.path);
            kernel->SetThreads(v.threads);
            kernel->SetDivisionFree(v.divisionFree);
        }
        return *kernel;
    }

  private:
    std::map<std::string, std::unique_ptr<CInteriorKernel>> m_kernels;
};

// One interior update of `start` by the literal form, into `literal`.
void LiteralUpdate(Field& literal, const Field& start, const CKernelCoefficients& c) {
    literal = start;
    std::vector<float> scratch(literal.cells.size());
    InteriorUpdateLiteral(literal.data(), scratch.data(), literal.columns, literal.rows, c);
}

// One interior update of `start` by `variant`; true when it has the bits of `literal`, the
// literal form's update of `start`, everywhere.
::testing::AssertionResult SameAsLiteral(const Field& literal, const Field& start, const Variant& variant,
                                         const CKernelCoefficients& c, CKernels& kernels) {
    Field fast = start;
    if (!kernels.For(variant).Advance(fast.data(), fast.columns, fast.rows, c))
        return ::testing::AssertionFailure() << variant.Name() << ": the kernel refused the grid";
    if (std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.cells.size()) == 0)
        return ::testing::AssertionSuccess();
    Field old = start;
    for (int i = 0; i < fast.columns; ++i)
        for (int k = 0; k < fast.rows; ++k)
            if (std::memcmp(&fast.at(i, k), &literal.at(i, k), sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << variant.Name() << ", " << fast.columns << " x " << fast.rows << ": cell [" << i
                       << "][" << k << "] is " << fast.at(i, k) << ", the literal form gives "
                       << literal.at(i, k) << " (old value " << old.at(i, k) << ")";
    return ::testing::AssertionFailure();
}

// The literal form's update of `start` into `literal`, then every variant's: true when all have
// its bits everywhere.
::testing::AssertionResult EveryVariantAsLiteral(Field& literal, const Field& start,
                                                 const CKernelCoefficients& c) {
    static CKernels kernels;
    LiteralUpdate(literal, start, c);
    for (const Variant& v : AllVariants())
        if (auto same = SameAsLiteral(literal, start, v, c, kernels); !same)
            return same;
    return ::testing::AssertionSuccess();
}

// Every kind of field on grids from the smallest to a large one: the default, an odd size whose
// column height is no multiple of any vector width, the smallest, where the widest vectors do not
// fit a column and the helper has one column on each side, a near-smallest one, and a large one.
TEST(InteriorKernel, EqualsTheLiteralFormBitForBit) {
    auto model = MakeInitializedModel();
    const CKernelCoefficients defaults = CoefficientsOf(model->State());
    // The defaults, a step a million times longer, and a cell size whose square is subnormal
    // (the division-free form must then stand aside).
    const CKernelCoefficients coefficients[] = {
        defaults,
        {defaults.dx2, defaults.dy2, defaults.dt * 1.0e6f, defaults.diffusivity},
        {1.0e-39f, defaults.dy2, defaults.dt, defaults.diffusivity},
    };
    struct Size {
        int columns, rows;
        unsigned seeds;
    };
    const Size sizes[] = {{kColumns, kRows, 12}, {37, 23, 6}, {8, 8, 6}, {9, 11, 4}, {600, 400, 1}};
    Field literal;
    CKernels kernels;
    const std::vector<Variant> variants = AllVariants();
    for (const Size& size : sizes) {
        Field start = SizedField(size.columns, size.rows);
        for (const FieldKind& kind : FieldKinds()) {
            for (unsigned seed = 1; seed <= size.seeds; ++seed) {
                Rng rng(seed);
                kind.fill(rng, start);
                for (const CKernelCoefficients& c : coefficients) {
                    LiteralUpdate(literal, start, c);
                    for (const Variant& v : variants)
                        ASSERT_TRUE(SameAsLiteral(literal, start, v, c, kernels))
                            << kind.name << ", seed " << seed << ", dx2 " << c.dx2 << ", dt " << c.dt;
                }
            }
        }
    }
}

// A size outside the bounds is refused on every path, the field left as it was.
TEST(InteriorKernel, RefusesGridsOutsideTheBounds) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    const int sizes[][2] = {{kSmallestGrid - 1, kRows},
                            {kColumns, kSmallestGrid - 1},
                            {kLargestGrid + 1, kSmallestGrid},
                            {kSmallestGrid, kLargestGrid + 1},
                            {0, 0}};
    for (const auto& size : sizes) {
        Field f = SizedField(size[0], size[1]);
        Rng rng(7);
        FillEach(f, [&] { return std::uniform_real_distribution<float>(-10.0f, 40.0f)(rng); });
        const Field before = f;
        for (const Variant& v : AllVariants()) {
            CInteriorKernel kernel;
            kernel.SetPath(v.path);
            kernel.SetThreads(v.threads);
            EXPECT_FALSE(kernel.Advance(f.data(), f.columns, f.rows, c))
                << v.Name() << ", " << size[0] << " x " << size[1];
            EXPECT_EQ(f.cells, before.cells) << v.Name();
        }
    }
}

// Cells whose old value is 0 with two neighbours a and b (right and above) that nearly cancel:
// the division-free sum a * ((dt * a) / dx2) + b * ((dt * a) / dy2), unguarded, rounds these to
// the neighbouring float. Both values were computed apart, in scalar double arithmetic.
TEST(InteriorKernel, CellsWhereTheDivisionFreeSumRoundsTheOtherWay) {
    struct Case {
        float a, b, literal, unguarded;
    };
    const Case cases[] = {
        {0x1.a5370ap+0f, -0x1.723576p+0f, -0x1.369366p-27f, -0x1.369364p-27f},
        {0x1.ad8a42p+0f, -0x1.7988a8p+0f, -0x1.ceb7cap-23f, -0x1.ceb7ccp-23f},
        {0x1.ded87p+0f, -0x1.a32f32p+0f, 0x1.69b876p-15f, 0x1.69b878p-15f},
        {0x1.d66702p+0f, -0x1.a5025ap+0f, -0x1.98736ep-13f, -0x1.98736cp-13f},
        {0x1.baa102p+0f, -0x1.850782p+0f, -0x1.49d056p-35f, -0x1.49d058p-35f},
        {0x1.d851c6p+0f, -0x1.9f1fdep+0f, 0x1.85d3bcp-35f, 0x1.85d3bap-35f},
        {0x1.b3f34cp+0f, -0x1.7f2e22p+0f, -0x1.1e091ap-21f, -0x1.1e0918p-21f},
        {0x1.85ec74p+0f, -0x1.56b4d2p+0f, -0x1.58ba76p-32f, -0x1.58ba78p-32f},
    };
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    Field start, literal;
    for (const Case& cell : cases) {
        // A background that keeps the other lanes of the cell's vector on the division-free path.
        FillEach(start, [] { return 3.0f; });
        // One such cell next to a seam between the threads' spans, one in the middle of a span.
        for (int i : {36, 75}) {
            start.at(i, 50) = start.at(i - 1, 50) = start.at(i, 49) = 0.0f;
            start.at(i + 1, 50) = cell.a;
            start.at(i, 51) = cell.b;
        }
        ASSERT_TRUE(EveryVariantAsLiteral(literal, start, c)) << "a = " << cell.a << ", b = " << cell.b;
        ASSERT_EQ(literal.at(75, 50), cell.literal);
        ASSERT_NE(literal.at(75, 50), cell.unguarded);
    }
}

// A cell whose literal double lies one ulp from a float rounding boundary without any
// cancellation, the division-free sum one ulp on the other side: only the error bound can send it
// to the divisions. Old values of the cell, its left, right, lower and upper neighbours, and both
// results, computed apart.
TEST(InteriorKernel, CellNextToAFloatRoundingBoundary) {
    const float centre = 0x1.61702ep+0f, left = 0x1.61709p+1f, right = 0x1.18474cp-28f;
    const float down = 0x1.75ddeep+0f, up = 0x1.62fe4cp+0f, literal = 0x1.619542p+0f,
                unguarded = 0x1.61954p+0f;
    Field start, literalField;
    FillEach(start, [] { return 3.0f; }); // keeps the other lanes on the division-free path
    for (int i : {37, 75}) {              // the worker's first column, and one inside a span
        start.at(i, 50) = centre;
        start.at(i + 1, 50) = right;
        start.at(i - 1, 50) = left;
        start.at(i, 51) = up;
        start.at(i, 49) = down;
    }
    ASSERT_TRUE(EveryVariantAsLiteral(literalField, start, CoefficientsOf(MakeInitializedModel()->State())));
    EXPECT_EQ(literalField.at(75, 50), literal);
    EXPECT_NE(literalField.at(75, 50), unguarded);
}

// Two opposite neighbours that cancel exactly, N = -P, around a cell C = 3: the sum (N + P) is 0
// and the cell sees only -2C. Summed in another order, N + (P - 2C), the 2C is lost beside
// 1e20 and the cell would stay at 3. Results computed apart, in double, rounded once.
TEST(InteriorKernel, OppositeNeighboursThatCancel) {
    struct Case {
        const char* name;
        int di, dk; // the direction of the pair
        float expected;
    };
    const Case cases[] = {
        {"along i", 1, 0, 0x1.7b8dccp+1f},
        {"along k", 0, 1, 0x1.7af0fap+1f},
    };
    const CKernelCoefficients coefficients = CoefficientsOf(MakeInitializedModel()->State());
    for (const Case& c : cases) {
        Field start, literalField;
        FillEach(start, [] { return 3.0f; });
        for (int i : {37, 75}) { // beside the seam between the threads' spans, and inside a span
            start.at(i - c.di, 50 - c.dk) = -1.0e20f;
            start.at(i + c.di, 50 + c.dk) = 1.0e20f;
        }
        ASSERT_TRUE(EveryVariantAsLiteral(literalField, start, coefficients)) << c.name;
        EXPECT_EQ(literalField.at(75, 50), c.expected) << c.name;
        EXPECT_EQ(literalField.at(37, 50), c.expected) << c.name;
    }
}

// A uniform field is a fixed point of the update whatever the path and the size.
TEST(InteriorKernel, UniformFieldStaysUniform) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    CKernels kernels;
    for (const auto& size : {std::pair{kColumns, kRows}, std::pair{8, 8}, std::pair{41, 13}}) {
        for (float value : {14.0f, 0.0f, 3.0e38f, -1.0e-45f}) {
            Field f = SizedField(size.first, size.second);
            for (const Variant& v : AllVariants()) {
                FillEach(f, [&] { return value; });
                ASSERT_TRUE(kernels.For(v).Advance(f.data(), f.columns, f.rows, c));
                for (int i = 0; i < f.columns; ++i)
                    for (int k = 0; k < f.rows; ++k)
                        ASSERT_EQ(std::memcmp(&f.at(i, k), &value, sizeof value), 0)
                            << v.Name() << ", " << f.columns << " x " << f.rows << " at " << i << "," << k;
            }
        }
    }
}

// Grids of many sizes on teams of every size up to the largest, a few steps each on one kernel:
// the blocks, the seams between them and the hand-overs from step to step give the literal
// form's bits. Ground temperatures with one cell in a hundred of any finite magnitude, so that
// columns at the seams also take the divisions. A narrow grid takes fewer threads than asked.
TEST(InteriorKernel, EveryGridOnEveryTeam) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    constexpr int kSteps = 3;
    const std::pair<int, int> sizes[] = {{8, 8},     {9, 11},   {13, 9}, {37, 23}, {kColumns, kRows},
                                         {301, 203}, {600, 400}};
    const int teams[] = {2, 3, 4, 5, 6, 7, 8, 16};
    for (const auto& [columns, rows] : sizes) {
        Rng rng(std::uint32_t(columns * 7919 + rows));
        Field start = SizedField(columns, rows);
        std::uniform_real_distribution<float> t(-10.0f, 40.0f);
        FillEach(start, [&] { return rng() % 100 == 0 ? AnyFinite(rng) : t(rng); });
        Field literal = start;
        std::vector<float> scratch(literal.cells.size());
        for (int step = 0; step < kSteps; ++step)
            InteriorUpdateLiteral(literal.data(), scratch.data(), columns, rows, c);
        for (int threads : teams) {
            CInteriorKernel kernel;
            kernel.SetCpus(kMostThreads);
            kernel.SetThreads(threads);
            Field fast = start;
            for (int step = 0; step < kSteps; ++step)
                ASSERT_TRUE(kernel.Advance(fast.data(), columns, rows, c));
            EXPECT_EQ(kernel.Threads(), std::min(threads, MostThreadsFor(columns)));
            ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.cells.size()), 0)
                << threads << " threads, " << columns << " x " << rows;
        }
    }
}

// One kernel advancing grids of changing sizes, on each team, keeps giving the literal form's
// bits: its buffers and its split between the threads follow the grid.
TEST(InteriorKernel, OneKernelFollowsTheGridFromStepToStep) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    for (int threads : kTeams) {
        CInteriorKernel kernel;
        kernel.SetCpus(kMostThreads);
        kernel.SetThreads(threads);
        Rng rng(3);
        for (const auto& size :
             {std::pair{kColumns, kRows}, std::pair{8, 9}, std::pair{300, 200}, std::pair{kColumns, kRows}}) {
            Field fast = SizedField(size.first, size.second);
            FillEach(fast, [&] { return std::uniform_real_distribution<float>(-10.0f, 40.0f)(rng); });
            Field literal = fast;
            std::vector<float> scratch(literal.cells.size());
            for (int step = 0; step < 20; ++step) {
                ASSERT_TRUE(kernel.Advance(fast.data(), fast.columns, fast.rows, c));
                InteriorUpdateLiteral(literal.data(), scratch.data(), literal.columns, literal.rows, c);
            }
            ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.cells.size()), 0)
                << threads << " thread(s), " << fast.columns << " x " << fast.rows;
        }
    }
}

std::unique_ptr<CSoilModel> MakeRunningModel(CKernelPath path, int threads, bool divisionFree) {
    auto model = std::make_unique<CSoilModel>();
    model->Kernel().SetCpus(kMostThreads);
    model->Kernel().SetPath(path);
    model->Kernel().SetThreads(threads);
    model->Kernel().SetDivisionFree(divisionFree);
    model->AddScheduleRow(0.0f, 2000.0f, -5.0f);
    model->AddScheduleRow(6.0f, 0.0f, -2.5f);
    model->AddScheduleRow(18.0f, 2000.0f, -5.0f);
    model->AddScheduleRow(24.0f, 999.0f, 999.0f);
    model->Initialize();
    model->Start();
    return model;
}

// Whole runs through Step: the fields, the energies and the clock stay identical over eight
// cycles of the schedule, on every path on one and two threads, with and without the divisions,
// and over two cycles on the larger teams on the best path.
TEST(InteriorKernel, WholeRunsMatchTheLiteralForm) {
    constexpr int kSteps = 8 * 346 + 1;     // the first cycle has one step more
    constexpr int kTeamSteps = 2 * 346 + 1; // through a cycle's end
    auto reference = MakeRunningModel(CKernelPath::Reference, 1, false);
    struct Run {
        Variant variant;
        std::unique_ptr<CSoilModel> model;
        int steps;
    };
    std::vector<Run> runs;
    for (const Variant& v : AllVariants())
        if (v.threads <= 2 || v.divisionFree)
            runs.push_back({v, MakeRunningModel(v.path, v.threads, v.divisionFree),
                            v.threads <= 2 ? kSteps : kTeamSteps});
    const auto expectSame = [&](const Run& run) {
        const CSoilModel& m = *run.model;
        const std::string name = run.variant.Name() + " after " + std::to_string(run.steps) + " steps";
        EXPECT_TRUE(m.State().m_T.SameBits(reference->State().m_T)) << name;
        EXPECT_EQ(std::memcmp(&m.State().m_floorHeat, &reference->State().m_floorHeat, sizeof(float)), 0) << name;
        EXPECT_EQ(std::memcmp(&m.State().m_prevCycleFloorHeat, &reference->State().m_prevCycleFloorHeat, sizeof(float)), 0)
            << name;
        EXPECT_EQ(m.State().m_time, reference->State().m_time) << name;
        EXPECT_EQ(m.State().m_cycleCount, reference->State().m_cycleCount) << name;
    };
    for (int n = 1; n <= kSteps; ++n) {
        reference->Step();
        for (Run& run : runs)
            if (n <= run.steps)
                run.model->Step();
        for (Run& run : runs)
            if (n == run.steps) {
                expectSame(run);
                run.model.reset(); // its helpers too
            }
    }
    ASSERT_EQ(reference->State().m_cycleCount, 8);
}

// A path the processor cannot run falls back to the best it can.
TEST(InteriorKernel, PathsResolveToRunnableOnes) {
    CInteriorKernel kernel;
    EXPECT_EQ(kernel.Path(), CInteriorKernel::BestPath());
    for (CKernelPath p : {CKernelPath::Portable, CKernelPath::Sse2, CKernelPath::Avx2, CKernelPath::Avx512}) {
        kernel.SetPath(p);
        EXPECT_EQ(kernel.Path(), CInteriorKernel::Supports(p) ? p : CInteriorKernel::BestPath());
    }
}
} // namespace
