#include "ModelFixture.h"

#include <gtest/gtest.h>

TEST(BoundaryTreatment, FloorCellAboveFourteen) {
    auto m = MakeInitializedModel();
    m->m_T[60][98] = 14.0f;
    m->RelaxSurfaceRow(-1, 46, 103, 99, 1.0f, 20.0f, -1);
    EXPECT_EQ(m->m_T[60][99], 15.465649f);
}

TEST(BoundaryTreatment, PointSourceWithNeighboursAtFourteen) {
    auto m = MakeInitializedModel();
    m->ApplyPointSource(8.0f, 1.0f, 100.0f);
    EXPECT_EQ(m->m_T[75][90], 89.600075f);
}

TEST(InteriorUpdate, SingleWarmCell) {
    auto m = MakeInitializedModel();
    FillField(*m, 14.0f);
    m->m_T[75][50] = 15.0f;
    m->InteriorUpdateReference();
    EXPECT_EQ(m->m_T[75][50], 14.975248f);
}
