#include "shared_request_block.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/named_objects.h"

namespace usbservice {

bool RemoveStaleGroupObject(const char* name) {
    const std::string path = plat::GroupObjectPath(name);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return plat::SharedMemory::RemoveFromGroup(name);
}

SharedRequestBlock::~SharedRequestBlock() { CloseSharedBlock(); }

bool SharedRequestBlock::OpenSharedBlock() {
    CloseSharedBlock();
    if (!m_creator) {
        m_mapping = plat::SharedMemory::OpenInGroup(kBlockName, kBlockSize);
        return MapSharedBlock();
    }
    if (!plat::PrepareGroupObjectFolder(m_group))
        return false;
    // A block of an earlier run: tell its clients that it is gone (they give up
    // their request), keep the trace level chosen for it, then drop it.
    uint32_t level = 0;
    if (auto old = plat::SharedMemory::OpenInGroup(kBlockName, kBlockSize)) {
        CRequestBlockView oldView(old->data(), old->size());
        oldView.SetLayoutWord(kLayoutInvalid);
        level = oldView.TraceLevel() <= 4 ? oldView.TraceLevel() : 0;
    }
    RemoveStaleGroupObject(kBlockName);
    bool existed = true;
    m_mapping = plat::SharedMemory::CreateForGroup(kBlockName, kBlockSize, m_group, &existed);
    if (m_mapping && existed) {
        // Someone made it between our removal and our creation: not ours to serve.
        m_mapping.reset();
        return false;
    }
    // Before the layout word says 2: a client that finds the block serving
    // finds the lock held too.
    if (m_mapping)
        HoldAliveLock();
    if (!MapSharedBlock())
        return false;
    m_view.SetTraceLevel(level);
    return true;
}

bool SharedRequestBlock::MapSharedBlock() {
    if (!m_mapping) {
        m_view = CRequestBlockView();
        return false;
    }
    m_view = CRequestBlockView(m_mapping->data(), m_mapping->size());
    if (!m_view.valid()) {
        m_mapping.reset();
        return false;
    }
    if (m_creator)
        m_view.SetLayoutWord(kLayoutValid);
    return true;
}

void SharedRequestBlock::HoldAliveLock() {
    m_aliveFd = ::open(plat::GroupObjectPath(kBlockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_aliveFd < 0)
        return;
    // A client's probe holds the lock exclusively for an instant: try for a
    // while. A lock that a member of the group keeps only makes this service
    // look alive to the clients, whose waits are bounded all the same.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(m_aliveFd, LOCK_SH | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        plat::SleepMs(5);
    }
}

void SharedRequestBlock::CloseSharedBlock() {
    if (m_creator && m_view.valid()) {
        m_view.SetLayoutWord(kLayoutInvalid);
        RemoveStaleGroupObject(kBlockName);
    }
    if (m_aliveFd >= 0) {
        ::close(m_aliveFd);
        m_aliveFd = -1;
    }
    m_view = CRequestBlockView();
    m_mapping.reset();
}

std::unique_ptr<plat::NamedEvent> SharedRequestBlock::CreateEvent(const char* name) const {
    if (!m_creator)
        return nullptr;
    RemoveStaleGroupObject(name);
    bool existed = true;
    auto ev = plat::NamedEvent::CreateForGroup(name, true, false, m_group, &existed);
    if (ev && existed)
        return nullptr;
    return ev;
}

}  // namespace usbservice
