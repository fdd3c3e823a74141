// Base class of the pipeline's active parts (buffer pools, stages, processors,
// the chain and the manager): one calling protocol for set-up, start and
// buffer traffic, every operation with a harmless default.
#pragma once
#include <cstdint>
#include <memory>

class CLog;
namespace pipral {
class CImPar;
class CLineMask;
}  // namespace pipral
struct tBuffer;

class CUnit {
public:
    explicit CUnit(CLog* log) : m_pLog(log) {}
    virtual ~CUnit() = default;
    // "Unit" at a log level above 2.
    virtual void LogState();
    virtual int SetupForScan(pipral::CImPar& imPar, pipral::CLineMask* lineMask);
    virtual int QuickSetupForScan();
    virtual int SetOddEvenPixels(int type, unsigned char* list, int length);
    virtual void Start();
    virtual void Process(tBuffer* buffer);
    virtual tBuffer* AllocateWriteBuffer();
    virtual void SubmitWriteBuffer();
    virtual tBuffer* AllocateReadBuffer(int reader);
    virtual void SubmitReadBuffer();
    // Bounded forms: null when no buffer came within timeoutMs (platform
    // clock). A unit without its own pool answers with its blocking form.
    virtual tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs);
    virtual tBuffer* AllocateReadBufferWithin(int reader, uint32_t timeoutMs);
    // Hands a stage the memory of a buffer instead of a copy of it: swaps the
    // memory of `buffer`, which this unit handed out for writing (or for
    // reading) and which is not yet submitted, with `block`, a block of
    // exactly the buffer's capacity. Blocks lent that way move on from unit
    // to unit during a scan; nobody frees a block it holds, only its own
    // ones, and every unit of the chain takes its own blocks back together
    // (ReturnBlocks) before any of them is sized again or freed. False, and
    // nothing changed, when the unit cannot: exchanges are not allowed for
    // it, the buffer is not its current one, or the capacity differs.
    virtual bool ExchangeWriteBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity);
    virtual bool ExchangeReadBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity);
    virtual void ReturnBlocks();

    CLog* Log() const { return m_pLog; }

protected:
    CLog* m_pLog;  // not owned
};

// A block a stage holds for those exchanges: `own` is the stage's, `block`
// the one it holds now (lent by a pool during a scan), `capacity` its size.
struct tLentBlock {
    std::unique_ptr<unsigned char[]> own;
    unsigned char* block = nullptr;
    int32_t capacity = 0;
    // Gives the stage its own block of `size` bytes when it holds its own
    // one of another size (a lent block belongs to a pool and stays); true
    // when the block held now has that size.
    bool Fit(int32_t size) {
        if ((!own || capacity != size) && block == own.get() && size > 0) {
            own.reset(new unsigned char[static_cast<size_t>(size)]);
            block = own.get();
            capacity = size;
        }
        return block && capacity == size;
    }
    void Return() { block = own.get(); }
};
