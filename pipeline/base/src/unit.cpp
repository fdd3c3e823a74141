/*
 * Supplies the neutral behaviour of a processing unit: setup steps return 0, buffer requests give
 * null and block exchanges report false.
 */
#include "pipeline/base/unit.h"

#include "pipeline/base/log.h"

void CUnit::LogState() {
    if (g_LogLevel > 2 && m_pLog)
        m_pLog->WriteLine("Unit");
}
int CUnit::SetupForScan(pipral::CImPar&, pipral::CLineMask*) { return 0; }
int CUnit::QuickSetupForScan() { return 0; }
int CUnit::SetOddEvenPixels(int, unsigned char*, int) { return 0; }
void CUnit::Start() {}
void CUnit::Process(tBuffer*) {}
tBuffer* CUnit::AllocateWriteBuffer() { return nullptr; }
void CUnit::SubmitWriteBuffer() {}
tBuffer* CUnit::AllocateReadBuffer(int) { return nullptr; }
// Drops the number and asks AllocateWriteBuffer; the read variant does likewise but passes the
// reader on.
tBuffer* CUnit::AllocateWriteBufferWithin(uint32_t) { return AllocateWriteBuffer(); }
tBuffer* CUnit::AllocateReadBufferWithin(int reader, uint32_t) { return AllocateReadBuffer(reader); }
void CUnit::SubmitReadBuffer() {}
// False leaves the caller's block pointer as it was.
bool CUnit::ExchangeWriteBlock(tBuffer*, unsigned char*&, int32_t) { return false; }
bool CUnit::ExchangeReadBlock(tBuffer*, unsigned char*&, int32_t) { return false; }
void CUnit::ReturnBlocks() {}
