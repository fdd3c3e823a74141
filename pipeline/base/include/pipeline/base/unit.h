// Base class of the pipeline's active parts (buffer pools, stages, processors,
// the chain and the manager): one calling protocol for set-up, start and
// buffer traffic, every operation with a harmless default.
#pragma once
#include <cstdint>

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

    CLog* Log() const { return m_pLog; }

protected:
    CLog* m_pLog;  // not owned
};
