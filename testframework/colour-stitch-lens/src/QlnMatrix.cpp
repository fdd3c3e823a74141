/*
 * Implements a matrix of doubles whose copies share one reference-counted block until one of them
 * is written. Copying and assigning only change counts, writing through operator() detaches the
 * matrix first, and a block is freed when its last owner lets go. Products, transposes and
 * inverses are built in new matrices. Wrong indices or sizes print a message and throw
 * std::logic_error, whereas a singular matrix is reported through a result the caller has to test.
 */
#include "colourstitchlens/QlnMatrix.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {
constexpr const char* kIndexError = "QlnMatrixT::operator(): Index out of range!";
constexpr const char* kSizeError = "QlnMatrixT::operator*: Inconsistent QlnMatrix size in multiplication!";
constexpr const char* kSquareError = "QlnMatrixT::operator!: Inversion of a non-square QlnMatrix";
constexpr const char* kSingularError = "QlnMatrixT::operator!: Inversion of a singular QlnMatrix";
}  // namespace

// The elements are left uninitialised, so a matrix made without a source must be filled before it
// is read. allocatedRows grows after each successful row, which lets FreeRep delete just those
// rows when a later allocation throws.
QlnMatrixT::Rep* QlnMatrixT::NewRep(uint64_t rows, uint64_t columns)
{
    Rep* rep = new Rep;
    rep->rows = rows;
    rep->columns = columns;
    if (rows > 0) {
        rep->rowTable = new double*[rows]();
        try {
            for (uint64_t i = 0; i < rows; ++i) {
                rep->rowTable[i] = new double[columns];
                rep->allocatedRows = i + 1;
            }
        } catch (...) {
            FreeRep(rep);
            throw;
        }
    }
    rep->allocatedColumns = columns;
    return rep;
}

void QlnMatrixT::FreeRep(Rep* rep)
{
    for (uint64_t i = 0; i < rep->allocatedRows; ++i)
        delete[] rep->rowTable[i];
    delete[] rep->rowTable;
    delete rep;
}

void QlnMatrixT::ReportError(const std::string& message)
{
    std::fputs(message.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void QlnMatrixT::Misuse(const char* message)
{
    ReportError(message);
    throw std::logic_error(message);
}

QlnMatrixT::QlnMatrixT() : m_rep(NewRep(6, 6)) {}

QlnMatrixT::QlnMatrixT(uint64_t rows, uint64_t columns, const double* const* source) : m_rep(NewRep(rows, columns))
{
    if (source)
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < columns; ++j)
                m_rep->rowTable[i][j] = source[i][j];
}

QlnMatrixT::QlnMatrixT(const QlnMatrixT& other) : m_rep(other.m_rep) { ++m_rep->count; }

QlnMatrixT& QlnMatrixT::operator=(const QlnMatrixT& other)
{
    // The source's count goes up first, so self-assignment keeps the representation.
    ++other.m_rep->count;
    Rep* old = m_rep;
    m_rep = other.m_rep;
    if (--old->count == 0)
        FreeRep(old);
    return *this;
}

QlnMatrixT::~QlnMatrixT()
{
    if (m_rep && --m_rep->count == 0)
        FreeRep(m_rep);
}

// The empty block is allocated before the old one is given up, so an exception from NewRep leaves
// the matrix as it was. Clone and Identity keep the same order.
void QlnMatrixT::Release()
{
    Rep* empty = NewRep(0, 0);
    if (--m_rep->count == 0)
        FreeRep(m_rep);
    m_rep = empty;
}

QlnMatrixT* QlnMatrixT::NewMatrix(uint64_t rows, uint64_t columns) { return new QlnMatrixT(rows, columns); }

void QlnMatrixT::Clone()
{
    Rep* copy = NewRep(m_rep->rows, m_rep->columns);
    for (uint64_t i = 0; i < m_rep->rows; ++i)
        for (uint64_t j = 0; j < m_rep->columns; ++j)
            copy->rowTable[i][j] = m_rep->rowTable[i][j];
    if (--m_rep->count == 0)
        FreeRep(m_rep);
    m_rep = copy;
}

void QlnMatrixT::Unshare()
{
    if (m_rep->count > 1)
        Clone();
}

// Even a read through this operator detaches a shared matrix and copies its elements; Get reads
// without that.
double& QlnMatrixT::operator()(uint64_t i, uint64_t j)
{
    if (i >= m_rep->rows || j >= m_rep->columns)
        Misuse(kIndexError);
    Unshare();
    return m_rep->rowTable[i][j];
}

double QlnMatrixT::Get(uint64_t i, uint64_t j) const
{
    if (i >= m_rep->rows || j >= m_rep->columns)
        Misuse(kIndexError);
    return m_rep->rowTable[i][j];
}

// A matrix that is not square shrinks to its smaller dimension: 4 x 3 becomes 3 x 3. A shared one
// gets a new block, so the other owners keep their values.
void QlnMatrixT::Identity()
{
    const uint64_t n = m_rep->rows < m_rep->columns ? m_rep->rows : m_rep->columns;
    if (m_rep->count > 1 || m_rep->rows != n || m_rep->columns != n) {
        Rep* square = NewRep(n, n);
        if (--m_rep->count == 0)
            FreeRep(m_rep);
        m_rep = square;
    }
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j)
            m_rep->rowTable[i][j] = i == j ? 1.0 : 0.0;
}

QlnMatrixT QlnMatrixT::Transpose() const
{
    QlnMatrixT t(m_rep->columns, m_rep->rows);
    for (uint64_t i = 0; i < m_rep->rows; ++i)
        for (uint64_t j = 0; j < m_rep->columns; ++j)
            t.m_rep->rowTable[j][i] = m_rep->rowTable[i][j];
    return t;
}

QlnMatrixT operator*(const QlnMatrixT& a, const QlnMatrixT& b)
{
    if (a.Columns() != b.Rows())
        QlnMatrixT::Misuse(kSizeError);
    QlnMatrixT p(a.Rows(), b.Columns());
    for (uint64_t i = 0; i < a.Rows(); ++i)
        for (uint64_t j = 0; j < b.Columns(); ++j) {
            double sum = 0.0;
            for (uint64_t k = 0; k < a.Columns(); ++k)
                sum += a.At(i, k) * b.At(k, j);
            p.AtRef(i, j) = sum;
        }
    return p;
}

// Turns a into the identity by Gauss-Jordan elimination while applying the same row steps to t,
// which thereby becomes the inverse. For a singular matrix, result stays as it was.
bool QlnMatrixT::GaussJordan(QlnMatrixT a, QlnMatrixT& result)
{
    if (a.Rows() != a.Columns())
        Misuse(kSquareError);
    const uint64_t n = a.Rows();
    QlnMatrixT t(n, n);
    t.Identity();
    // The block may still be shared with the caller's matrix. The row pointers must be taken after
    // detaching, or the elimination would overwrite the caller's values.
    a.Unshare();
    double** A = a.m_rep->rowTable;
    double** T = t.m_rep->rowTable;
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t p = k;
        double best = -1.0;
        // Taking the largest absolute value as pivot limits rounding errors. If the column holds
        // only zeros from row k down, p stays at k and the test below finds the 0.
        for (uint64_t i = k; i < n; ++i) {
            const double v = std::fabs(A[i][k]);
            if (v > best && v != 0.0) {
                best = v;
                p = i;
            }
        }
        if (A[p][k] == 0.0) {
            ReportError(kSingularError);
            return false;
        }
        if (p != k) {
            std::swap(A[p], A[k]);
            std::swap(T[p], T[k]);
        }
        const double pivot = A[k][k];
        for (uint64_t j = 0; j < n; ++j) {
            A[k][j] /= pivot;
            T[k][j] /= pivot;
        }
        for (uint64_t i = 0; i < n; ++i) {
            if (i == k)
                continue;
            // The factor is copied first because the inner loop changes A[i][k] itself when j
            // reaches k.
            const double f = A[i][k];
            for (uint64_t j = 0; j < n; ++j) {
                A[i][j] -= f * A[k][j];
                T[i][j] -= f * T[k][j];
            }
        }
    }
    result = t;
    return true;
}

bool QlnMatrixT::Invert(const QlnMatrixT& a, QlnMatrixT& inverse) { return GaussJordan(a, inverse); }

// A singular matrix gives a 0 x 0 result here, since there is no bool to return.
QlnMatrixT operator!(QlnMatrixT a)
{
    QlnMatrixT inverse(0, 0);
    QlnMatrixT::GaussJordan(std::move(a), inverse);
    return inverse;
}
