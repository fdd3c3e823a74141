// Named kernel objects shared between the processes of one user: shared memory,
// semaphores, mutexes and events.
//
// Each object is a small file in <RuntimeFolder()>/kobj (owner-only, 0600, in a
// 0700 folder), mapped into every process that opens it. A semaphore or an
// event is one 32-bit word in its mapping, changed atomically and slept on
// with futex waits, so a process killed at any instant (sleeping in a wait,
// or between changing the word and waking the sleepers) never blocks the
// others for longer than one sleep slice (100 ms). A mutex is a process-shared
// robust pthread mutex: the next waiter takes over from a dead owner. Names are
// the system's names ("QlnLowLevelStorage.sem"); characters that cannot appear in
// a file name are escaped. A "Local\" prefix is dropped. Because the folder
// follows QLN_ROOT, every test run has its own namespace.
//
// Unlike the platform's objects, a named object outlives its last handle (the
// file stays); users that must tell a fresh object from a stale one keep their
// own initialised mark, as the reservation storage does.
//
// Waits take milliseconds (kInfinite for none) and return kWaitObject0,
// kWaitAbandoned (mutex only: the owner died, the caller now owns it),
// kWaitTimeout or kWaitFailed. Under a manual clock (clock.h) a wait that cannot
// be satisfied at once advances the clock by its time-out and returns kWaitTimeout
// (a kInfinite wait still blocks for real).
//
// A name holds one kind of object: opening a semaphore, mutex or event under a
// name that holds another kind fails. Files not owned by the user or open to
// others are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace plat {

// Path of the file that backs a named object (tests, diagnostics).
std::string NamedObjectPath(const std::string& name);

// --- Objects a service shares with the users of its group -------------------
//
// The per-user objects above are private to one user. A service that serves
// the members of one group (the USB scanner service and the scanner library)
// keeps its objects in GroupObjectFolder() instead: /run/qln, or <root>/group
// under QLN_ROOT. The service makes that folder (owner the service's user,
// group the service's group, 0750: only the service adds or removes objects)
// and its objects in it (0660, the same group). Nothing is open to other users.
// An opener accepts an object only when folder and file have the same owner and
// group and give others no access, so a member of the group can neither plant
// nor replace one. A "Global\" or "Local\" prefix is dropped from the name.
std::string GroupObjectFolder();
// The owner's side: makes the folder for `group`, or accepts it when it is ours
// with that group and no wider rights. False (errnoOut set) otherwise.
bool PrepareGroupObjectFolder(gid_t group, int* errnoOut = nullptr);
// Path of the file that backs a group object; empty when the name is empty.
std::string GroupObjectPath(const std::string& name);

class SharedMemory {
public:
    // Creates the named block, or opens it when it exists. A new block is zero
    // filled. `existed` (optional) tells whether it was there already; an existing
    // block smaller than `size` is grown with zeros. Null on failure (errnoOut set).
    static std::unique_ptr<SharedMemory> CreateOrOpen(const std::string& name, size_t size,
                                                      bool* existed = nullptr, int* errnoOut = nullptr);
    // Opens an existing block; null when it does not exist or is smaller than `size`.
    static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t size, int* errnoOut = nullptr);
    // Removes the name; processes that hold the block keep their mapping.
    static bool Remove(const std::string& name);

    // Group objects (see GroupObjectFolder). CreateForGroup is the owner's
    // create-or-open in its prepared folder: a new block is zero filled and made
    // 0660 with `group`; an existing one must be ours with that group.
    // OpenInGroup never creates: null (errnoOut ENOENT) when the block is not
    // there, EACCES when folder or file fail the ownership rules, EINVAL when it
    // is smaller than `size`.
    static std::unique_ptr<SharedMemory> CreateForGroup(const std::string& name, size_t size, gid_t group,
                                                        bool* existed = nullptr, int* errnoOut = nullptr);
    static std::unique_ptr<SharedMemory> OpenInGroup(const std::string& name, size_t size, int* errnoOut = nullptr);
    static bool RemoveFromGroup(const std::string& name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return m_data; }
    size_t size() const { return m_size; }
    const std::string& name() const { return m_name; }

private:
    SharedMemory(std::string name, void* data, size_t size) : m_name(std::move(name)), m_data(data), m_size(size) {}
    static std::unique_ptr<SharedMemory> MapFile(int fd, const std::string& name, size_t size, bool grow,
                                                 int* errnoOut);
    std::string m_name;
    void* m_data;
    size_t m_size;
};

class NamedSemaphoreObject {
public:
    // Creates (initial count, maximum count) or opens the named semaphore; an
    // empty name makes a semaphore private to the object. `existed` tells that
    // it was there already (its counts are then kept).
    static std::unique_ptr<NamedSemaphoreObject> CreateOrOpen(const std::string& name, int32_t initial,
                                                             int32_t maximum, bool* existed = nullptr);
    ~NamedSemaphoreObject();
    uint32_t Wait(uint32_t ms);
    // Adds `count`; false (nothing added) when the maximum would be passed.
    bool Release(int32_t count = 1, int32_t* previous = nullptr);
    int32_t Count() const;

private:
    struct Impl;
    explicit NamedSemaphoreObject(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A recursive mutex owned by a thread. When the owning process dies, the next
// waiter gets kWaitAbandoned and owns the mutex (it is consistent again).
class NamedMutex {
public:
    static std::unique_ptr<NamedMutex> CreateOrOpen(const std::string& name, bool* existed = nullptr);
    ~NamedMutex();
    uint32_t Wait(uint32_t ms);
    // False when the calling thread does not own the mutex.
    bool Release();

private:
    struct Impl;
    explicit NamedMutex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class NamedEvent {
public:
    // manualReset: stays set until Reset; otherwise a successful wait resets it.
    static std::unique_ptr<NamedEvent> CreateOrOpen(const std::string& name, bool manualReset, bool initialState,
                                                   bool* existed = nullptr);
    // Group objects (see GroupObjectFolder): the owner's create-or-open, and the
    // users' open of an event the owner has set up (null when it is not there,
    // not set up, or fails the ownership rules).
    static std::unique_ptr<NamedEvent> CreateForGroup(const std::string& name, bool manualReset, bool initialState,
                                                     gid_t group, bool* existed = nullptr);
    static std::unique_ptr<NamedEvent> OpenInGroup(const std::string& name);
    ~NamedEvent();
    uint32_t Wait(uint32_t ms);
    void Set();
    void Reset();

private:
    struct Impl;
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace plat
