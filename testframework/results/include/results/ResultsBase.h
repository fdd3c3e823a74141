// The base of every result record that a task or a plug-in item fills. Hosts
// and plug-ins are built apart and share the records by layout: the virtual
// table pointer, then the 32-bit result code; a derived record continues
// directly behind it.
#pragma once

#include <cstdint>

class CResults_Base {
public:
    CResults_Base() = default;
    CResults_Base(const CResults_Base&) = default;
    CResults_Base& operator=(const CResults_Base&) = default;

    // Slot 0, the one operation hosts and items call: clears the result code.
    // A derived record that resets more calls this too.
    virtual void Reset();
    // Behind Reset, so that its slot stays first: the task owns its record
    // through a pointer to this base and deletes it that way.
    virtual ~CResults_Base();

    int32_t m_iResult = 0;
};
