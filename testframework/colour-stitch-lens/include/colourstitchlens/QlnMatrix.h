// Dense matrix of doubles for the colour calibration's least-squares
// problems (the largest is 288 x 3). Copies share one reference-counted
// representation and take a private copy before a change. Not thread-safe:
// matrices that share a representation stay on one thread.
#pragma once
#include <cstdint>
#include <string>

class QlnMatrixT {
public:
    // 6 x 6, elements not initialised.
    QlnMatrixT();
    // rows x columns; with a source, each row copies `columns` doubles from
    // the source row of the same index. Elements are not initialised without one.
    QlnMatrixT(uint64_t rows, uint64_t columns, const double* const* source = nullptr);
    QlnMatrixT(const QlnMatrixT& other);
    QlnMatrixT& operator=(const QlnMatrixT& other);
    ~QlnMatrixT();

    // A matrix on the heap with a new representation; the caller deletes it.
    static QlnMatrixT* NewMatrix(uint64_t rows, uint64_t columns);

    uint64_t Rows() const { return m_rep->rows; }
    uint64_t Columns() const { return m_rep->columns; }
    // Whether another matrix shares this one's representation.
    bool Shares(const QlnMatrixT& other) const { return m_rep == other.m_rep; }
    int ShareCount() const { return m_rep->count; }

    // Element (i, j) for writing; a shared representation is cloned first.
    // An index beyond the sizes is misuse: the message is reported and
    // std::logic_error thrown.
    double& operator()(uint64_t i, uint64_t j);
    // Reading without taking a private copy; the same index check.
    double Get(uint64_t i, uint64_t j) const;

    // Copy on write: leaves the shared representation for a private copy.
    void Clone();
    // Gives up this matrix's share; the last share frees the representation.
    // The matrix is then an empty 0 x 0 one.
    void Release();

    // min(rows, columns) square with 1 on the diagonal and 0 elsewhere.
    void Identity();
    QlnMatrixT Transpose() const;

    // Size mismatch is misuse (reported, std::logic_error).
    friend QlnMatrixT operator*(const QlnMatrixT& a, const QlnMatrixT& b);
    // The inverse by Gauss-Jordan elimination with partial pivoting; the
    // argument is unchanged. A non-square matrix is misuse (reported,
    // std::logic_error). A singular matrix, which data can produce, is
    // reported and gives an empty 0 x 0 matrix.
    friend QlnMatrixT operator!(QlnMatrixT a);
    // The same inversion with the singular case as the result: false (and
    // `inverse` untouched) when the matrix is singular.
    static bool Invert(const QlnMatrixT& a, QlnMatrixT& inverse);

    // Writes the message and a line end to the standard output.
    static void ReportError(const std::string& message);

private:
    struct Rep {
        double** rowTable = nullptr;
        uint64_t rows = 0;
        uint64_t columns = 0;
        uint64_t allocatedRows = 0;
        uint64_t allocatedColumns = 0;
        int count = 1;
    };
    static Rep* NewRep(uint64_t rows, uint64_t columns);
    static void FreeRep(Rep* rep);
    [[noreturn]] static void Misuse(const char* message);
    void Unshare();
    double At(uint64_t i, uint64_t j) const { return m_rep->rowTable[i][j]; }
    double& AtRef(uint64_t i, uint64_t j) { return m_rep->rowTable[i][j]; }
    // Gauss-Jordan on a private copy; false for an exact zero pivot.
    static bool GaussJordan(QlnMatrixT work, QlnMatrixT& result);

    Rep* m_rep;
};
