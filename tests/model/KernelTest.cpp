// The fast interior kernel against the literal form, bit for bit (memcmp, so -0.0 and 0.0
// differ), on every instruction set this processor runs, on one and two threads, with and
// without the division-free form.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
using Field = float[kColumns][kRows];
using Rng = std::mt19937;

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
    for (auto& column : f)
        for (float& cell : column)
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
                 return (rng() % 2 ? big : FromBits(std::uint32_t(rng()) & 0x807FFFFFu)) * (rng() % 2 ? 1.0f : -1.0f);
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

std::vector<Variant> AllVariants() {
    std::vector<Variant> variants;
    for (CKernelPath p : RunnablePaths())
        for (int threads : {1, 2})
            for (bool divisionFree : {true, false})
                variants.push_back({p, threads, divisionFree});
    return variants;
}

CKernelCoefficients CoefficientsOf(const CSoilState& s) { return {s.m_dx2, s.m_dy2, s.m_dt, s.m_diffusivity}; }

// One interior update of `start` by the literal form and by `variant`; true when the two fields
// have the same bits everywhere.
::testing::AssertionResult SameAsReference(CSoilModel& reference, const Field& start, const Variant& variant,
                                           const CKernelCoefficients& c) {
    reference.m_dx2 = c.dx2;
    reference.m_dy2 = c.dy2;
    reference.m_dt = c.dt;
    reference.m_diffusivity = c.diffusivity;
    std::memcpy(reference.m_T.Data(), start, sizeof(Field));
    reference.InteriorUpdateReference();

    static Field fast;
    std::memcpy(fast, start, sizeof(Field));
    CInteriorKernel kernel;
    kernel.SetPath(variant.path);
    kernel.SetThreads(variant.threads);
    kernel.SetDivisionFree(variant.divisionFree);
    kernel.Advance(fast, c);
    if (std::memcmp(fast, reference.m_T.Data(), sizeof(Field)) == 0)
        return ::testing::AssertionSuccess();
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k)
            if (std::memcmp(&fast[i][k], &reference.m_T[i][k], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << variant.Name() << ": cell [" << i << "][" << k << "] is " << fast[i][k] << ", the literal form gives "
                       << reference.m_T[i][k] << " (old value " << start[i][k] << ")";
    return ::testing::AssertionFailure();
}

TEST(InteriorKernel, EqualsTheLiteralFormBitForBit) {
    auto reference = MakeInitializedModel();
    const CKernelCoefficients defaults = CoefficientsOf(*reference);
    // The defaults, a step a million times longer, and a cell size whose square is subnormal
    // (the division-free form must then stand aside).
    const CKernelCoefficients coefficients[] = {
        defaults,
        {defaults.dx2, defaults.dy2, defaults.dt * 1.0e6f, defaults.diffusivity},
        {1.0e-39f, defaults.dy2, defaults.dt, defaults.diffusivity},
    };
    static Field start;
    for (const FieldKind& kind : FieldKinds()) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            Rng rng(seed);
            kind.fill(rng, start);
            for (const CKernelCoefficients& c : coefficients)
                for (const Variant& v : AllVariants())
                    ASSERT_TRUE(SameAsReference(*reference, start, v, c))
                        << kind.name << ", seed " << seed << ", dx2 " << c.dx2 << ", dt " << c.dt;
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
    auto reference = MakeInitializedModel();
    const CKernelCoefficients c = CoefficientsOf(*reference);
    static Field start;
    for (const Case& cell : cases) {
        // A background that keeps the other lanes of the cell's vector on the division-free path.
        FillEach(start, [] { return 3.0f; });
        // One such cell next to a seam between the threads' spans, one in the middle of a span.
        for (int i : {36, 75}) {
            start[i][50] = start[i - 1][50] = start[i][49] = 0.0f;
            start[i + 1][50] = cell.a;
            start[i][51] = cell.b;
        }
        for (const Variant& v : AllVariants()) {
            ASSERT_TRUE(SameAsReference(*reference, start, v, c)) << "a = " << cell.a << ", b = " << cell.b;
            ASSERT_EQ(reference->m_T[75][50], cell.literal);
            ASSERT_NE(reference->m_T[75][50], cell.unguarded);
        }
    }
}

// A cell whose literal double lies one ulp from a float rounding boundary without any
// cancellation, the division-free sum one ulp on the other side: only the error bound can send it
// to the divisions. Old values of the cell, its left, right, lower and upper neighbours, and both
// results, computed apart.
TEST(InteriorKernel, CellNextToAFloatRoundingBoundary) {
    const float centre = 0x1.61702ep+0f, left = 0x1.61709p+1f, right = 0x1.18474cp-28f;
    const float down = 0x1.75ddeep+0f, up = 0x1.62fe4cp+0f, literal = 0x1.619542p+0f, unguarded = 0x1.61954p+0f;
    auto reference = MakeInitializedModel();
    static Field start;
    FillEach(start, [] { return 3.0f; }); // keeps the other lanes on the division-free path
    for (int i : {37, 75}) { // the worker's first column, and one inside a span
        start[i][50] = centre;
        start[i + 1][50] = right;
        start[i - 1][50] = left;
        start[i][51] = up;
        start[i][49] = down;
    }
    for (const Variant& v : AllVariants())
        ASSERT_TRUE(SameAsReference(*reference, start, v, CoefficientsOf(*reference)));
    EXPECT_EQ(reference->m_T[75][50], literal);
    EXPECT_NE(reference->m_T[75][50], unguarded);
}

// A uniform field is a fixed point of the update whatever the path.
TEST(InteriorKernel, UniformFieldStaysUniform) {
    auto model = MakeInitializedModel();
    for (float value : {14.0f, 0.0f, 3.0e38f, -1.0e-45f}) {
        static Field f;
        for (const Variant& v : AllVariants()) {
            FillEach(f, [&] { return value; });
            CInteriorKernel kernel;
            kernel.SetPath(v.path);
            kernel.SetThreads(v.threads);
            kernel.SetDivisionFree(v.divisionFree);
            kernel.Advance(f, CoefficientsOf(*model));
            for (int i = 0; i < kColumns; ++i)
                for (int k = 0; k < kRows; ++k)
                    ASSERT_EQ(std::memcmp(&f[i][k], &value, sizeof value), 0) << v.Name() << " at " << i << "," << k;
        }
    }
}

std::unique_ptr<CSoilModel> MakeRunningModel(CKernelPath path, int threads, bool divisionFree) {
    auto model = std::make_unique<CSoilModel>();
    model->m_logFile = "/nonexistent-directory/tepidor-test.log";
    model->m_kernel.SetPath(path);
    model->m_kernel.SetThreads(threads);
    model->m_kernel.SetDivisionFree(divisionFree);
    model->AddScheduleRow(0.0f, 2000.0f, -5.0f);
    model->AddScheduleRow(6.0f, 0.0f, -2.5f);
    model->AddScheduleRow(18.0f, 2000.0f, -5.0f);
    model->AddScheduleRow(24.0f, 999.0f, 999.0f);
    model->Initialize();
    model->m_running = true;
    return model;
}

// Whole runs through Step: the fields, the energies and the clock stay identical over eight
// cycles of the schedule, on every path and thread count, with and without the divisions.
TEST(InteriorKernel, WholeRunsMatchTheLiteralForm) {
    constexpr int kSteps = 8 * 346 + 1; // the first cycle has one step more
    auto reference = MakeRunningModel(CKernelPath::Reference, 1, false);
    const std::vector<Variant> variants = AllVariants();
    std::vector<std::unique_ptr<CSoilModel>> fast;
    for (const Variant& v : variants)
        fast.push_back(MakeRunningModel(v.path, v.threads, v.divisionFree));
    for (int n = 0; n < kSteps; ++n) {
        reference->Step();
        for (auto& m : fast)
            m->Step();
    }
    ASSERT_EQ(reference->m_cycleCount, 8);
    for (std::size_t n = 0; n < fast.size(); ++n) {
        const auto& m = fast[n];
        const std::string name = variants[n].Name();
        EXPECT_TRUE(m->m_T.SameBits(reference->m_T)) << name;
        EXPECT_EQ(std::memcmp(&m->m_floorHeat, &reference->m_floorHeat, sizeof(float)), 0) << name;
        EXPECT_EQ(std::memcmp(&m->m_prevCycleFloorHeat, &reference->m_prevCycleFloorHeat, sizeof(float)), 0) << name;
        EXPECT_EQ(m->m_time, reference->m_time) << name;
        EXPECT_EQ(m->m_cycleCount, reference->m_cycleCount) << name;
    }
}

// Settings changed between steps take effect at the next one; a path the processor cannot run
// falls back to the best it can.
TEST(InteriorKernel, SettingsResolveToRunnableChoices) {
    CInteriorKernel kernel;
    EXPECT_EQ(kernel.Path(), CInteriorKernel::BestPath());
    for (CKernelPath p : {CKernelPath::Portable, CKernelPath::Sse2, CKernelPath::Avx2, CKernelPath::Avx512}) {
        kernel.SetPath(p);
        EXPECT_EQ(kernel.Path(), CInteriorKernel::Supports(p) ? p : CInteriorKernel::BestPath());
    }
    kernel.SetThreads(1);
    EXPECT_EQ(kernel.Threads(), 1);
    kernel.SetThreads(2);
    EXPECT_EQ(kernel.Threads(), 2);
}
} // namespace
