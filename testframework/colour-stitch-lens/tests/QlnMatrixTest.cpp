// The matrix type: sharing, products, inversion and misuse.
#include <gtest/gtest.h>

#include <stdexcept>

#include "colourstitchlens/QlnMatrix.h"

namespace {

QlnMatrixT Make(std::initializer_list<std::initializer_list<double>> rows)
{
    QlnMatrixT m(rows.size(), rows.begin()->size());
    uint64_t i = 0;
    for (const auto& r : rows) {
        uint64_t j = 0;
        for (double v : r)
            m(i, j++) = v;
        ++i;
    }
    return m;
}

TEST(QlnMatrix, CopySharesAndAChangeStaysInTheCopy)
{
    QlnMatrixT a = Make({{1, 2}, {3, 4}});
    QlnMatrixT b = a;
    EXPECT_TRUE(b.Shares(a));
    EXPECT_EQ(a.ShareCount(), 2);
    b(0, 0) = 9;
    EXPECT_FALSE(b.Shares(a));
    EXPECT_EQ(a.Get(0, 0), 1);
    EXPECT_EQ(b.Get(0, 0), 9);
    EXPECT_EQ(a.ShareCount(), 1);
    QlnMatrixT& self = a;
    a = self;  // self-assignment keeps the representation
    EXPECT_EQ(a.Get(1, 1), 4);
}

TEST(QlnMatrix, ReadingThroughTheCallOperatorAlsoTakesAPrivateCopy)
{
    QlnMatrixT a = Make({{1, 2}, {3, 4}});
    QlnMatrixT b = a;
    const double v = b(1, 0);
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(b.Shares(a));
}

TEST(QlnMatrix, InverseSwapsRowsForTheLargestPivotAndLeavesItsArgument)
{
    // The first column's largest element lies in the last row.
    QlnMatrixT a = Make({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}});
    QlnMatrixT keep = a;
    QlnMatrixT inv = !a;
    ASSERT_EQ(inv.Rows(), 3u);
    QlnMatrixT product = a * inv;
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            EXPECT_NEAR(product.Get(i, j), i == j ? 1.0 : 0.0, 1e-12);
    const double expected[3][3] = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            EXPECT_EQ(a.Get(i, j), expected[i][j]);
    EXPECT_TRUE(a.Shares(keep));
    // The known inverse of this matrix.
    EXPECT_NEAR(inv.Get(0, 0), -24, 1e-12);
    EXPECT_NEAR(inv.Get(2, 2), 1, 1e-12);
}

struct SingularCase {
    const char* name;
    double rows[3][3];
    bool singular;
};

class Singular : public ::testing::TestWithParam<SingularCase> {};

TEST_P(Singular, OnlyAnExactZeroPivotIsSingular)
{
    const SingularCase& c = GetParam();
    QlnMatrixT a(3, 3);
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            a(i, j) = c.rows[i][j];
    ::testing::internal::CaptureStdout();
    QlnMatrixT out(1, 1);
    out(0, 0) = 7;
    const bool ok = QlnMatrixT::Invert(a, out);
    QlnMatrixT viaOperator = !a;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, !c.singular);
    if (c.singular) {
        EXPECT_EQ(printed, "QlnMatrixT::operator!: Inversion of a singular QlnMatrix\n"
                           "QlnMatrixT::operator!: Inversion of a singular QlnMatrix\n");
        EXPECT_EQ(out.Rows(), 1u);  // untouched
        EXPECT_EQ(out.Get(0, 0), 7);
        EXPECT_EQ(viaOperator.Rows(), 0u);
    } else {
        EXPECT_EQ(printed, "");
        ASSERT_EQ(out.Rows(), 3u);
        EXPECT_EQ(viaOperator.Rows(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Singular,
                         ::testing::Values(SingularCase{"ZeroColumn", {{1, 0, 3}, {4, 0, 6}, {7, 0, 9}}, true},
                                           SingularCase{"DependentRows", {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}, true},
                                           SingularCase{"TinyPivot", {{1e-300, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QlnMatrix, ProductOfEmptyInnerSizeIsZeros)
{
    QlnMatrixT a(3, 0), b(0, 3);
    QlnMatrixT p = a * b;
    ASSERT_EQ(p.Rows(), 3u);
    ASSERT_EQ(p.Columns(), 3u);
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            EXPECT_EQ(p.Get(i, j), 0.0);
}

TEST(QlnMatrix, TransposeAndIdentity)
{
    QlnMatrixT a = Make({{1, 2, 3}, {4, 5, 6}});
    QlnMatrixT t = a.Transpose();
    ASSERT_EQ(t.Rows(), 3u);
    ASSERT_EQ(t.Columns(), 2u);
    EXPECT_EQ(t.Get(2, 1), 6);
    EXPECT_EQ(t.Get(0, 1), 4);
    QlnMatrixT shared = a;
    a.Identity();
    EXPECT_EQ(a.Rows(), 2u);
    EXPECT_EQ(a.Columns(), 2u);
    EXPECT_EQ(a.Get(0, 0), 1);
    EXPECT_EQ(a.Get(0, 1), 0);
    EXPECT_EQ(shared.Get(0, 1), 2);  // the other share is untouched
}

struct MisuseCase {
    const char* name;
    int which;
    const char* message;
};

class Misuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, IsReportedAndThrown)
{
    const MisuseCase& c = GetParam();
    QlnMatrixT a(2, 3), b(2, 3);
    ::testing::internal::CaptureStdout();
    std::string what;
    try {
        switch (c.which) {
            case 0: a(2, 0) = 1; break;
            case 1: a(0, 3) = 1; break;
            case 2: (void)a.Get(2, 0); break;
            case 3: (void)(a * b); break;
            default: (void)!a; break;
        }
    } catch (const std::logic_error& e) {
        what = e.what();
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, c.message);
    EXPECT_EQ(printed, std::string(c.message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Misuse,
    ::testing::Values(MisuseCase{"RowIndex", 0, "QlnMatrixT::operator(): Index out of range!"},
                      MisuseCase{"ColumnIndex", 1, "QlnMatrixT::operator(): Index out of range!"},
                      MisuseCase{"ReadIndex", 2, "QlnMatrixT::operator(): Index out of range!"},
                      MisuseCase{"ProductSizes", 3,
                                 "QlnMatrixT::operator*: Inconsistent QlnMatrix size in multiplication!"},
                      MisuseCase{"NonSquareInverse", 4, "QlnMatrixT::operator!: Inversion of a non-square QlnMatrix"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QlnMatrix, ConstructsFromRowsAndOnTheHeap)
{
    const double r0[2] = {1, 2}, r1[2] = {3, 4};
    const double* rows[2] = {r0, r1};
    QlnMatrixT m(2, 2, rows);
    EXPECT_EQ(m.Get(1, 0), 3);
    QlnMatrixT* heap = QlnMatrixT::NewMatrix(4, 5);
    EXPECT_EQ(heap->Rows(), 4u);
    EXPECT_EQ(heap->Columns(), 5u);
    delete heap;
    QlnMatrixT d;
    EXPECT_EQ(d.Rows(), 6u);
    d.Release();
    EXPECT_EQ(d.Rows(), 0u);
}

}  // namespace
