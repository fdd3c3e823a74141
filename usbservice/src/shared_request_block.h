// SharedRequestBlock: the service's (creator's) and the settings window's
// (client's) object for the shared request block "Global\SpanlarService.mmf".
//
// The creator makes the block and its two events afresh in the group folder
// of the platform (folder 0750 owned by the service, objects 0660 with the
// service's group): objects left over from an earlier run are first marked
// invalid (layout -1, so that clients still waiting give up) and removed, so
// the service never serves through an object someone else prepared. Clients
// only open; they never create.
//
// While the creator serves, it holds a shared file lock on its block file.
// The kernel drops the lock with the process, however it ends: a client that
// can lock the file exclusively knows that nobody serves through that block
// any more (a killed service leaves its block behind, layout word and all).
#pragma once
#include <memory>
#include <sys/types.h>

#include "usbservice/request_block.h"

#include "platform/named_objects.h"

namespace usbservice {

class SharedRequestBlock {
public:
    SharedRequestBlock(bool creator, gid_t group) : m_creator(creator), m_group(group) {}
    ~SharedRequestBlock();
    SharedRequestBlock(const SharedRequestBlock&) = delete;
    SharedRequestBlock& operator=(const SharedRequestBlock&) = delete;

    bool OpenSharedBlock();
    // Sets the view; the creator writes 2 into the layout word.
    bool MapSharedBlock();
    // The creator writes -1 first and removes the name; then the mapping goes.
    void CloseSharedBlock();
    void ClearContinuationList() const { m_view.ClearContinuationList(); }
    uint32_t TraceLevel() const { return m_view.valid() ? m_view.TraceLevel() : 0; }
    uint8_t* Slot(int32_t i) const {
        auto s = m_view.Slot(i);
        return s.empty() ? nullptr : s.data();
    }
    bool IsCreator() const { return m_creator; }
    bool IsMapped() const { return m_view.valid(); }
    const CRequestBlockView& View() const { return m_view; }

    // The creator's events (made afresh like the block); null on failure.
    std::unique_ptr<plat::NamedEvent> CreateEvent(const char* name) const;

private:
    void HoldAliveLock();
    bool m_creator;
    gid_t m_group;
    std::unique_ptr<plat::SharedMemory> m_mapping;
    CRequestBlockView m_view;
    int m_aliveFd = -1;  // holds the shared lock on the block file (creator)
};

// Removes a stale group object of ours (file owned by this user); a live
// holder keeps its mapping. False when there was none.
bool RemoveStaleGroupObject(const char* name);

}  // namespace usbservice
