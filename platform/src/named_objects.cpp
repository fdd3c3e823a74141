#include "platform/named_objects.h"
#include "platform/named_objects_testing.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/winerror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {

// Each kind has its own mark, so a name used for a mutex is never taken for a
// semaphore. The mark is written last by the creator (release): a mark means
// the object is ready. The low three bytes name the kind, the high byte the
// layout: a file of the same kind in an older layout is set up afresh.
constexpr uint32_t kMagicSemaphore = 0x32534c51;  // "QLS2"
constexpr uint32_t kMagicMutex = 0x314d4c51;      // "QLM1"
constexpr uint32_t kMagicEvent = 0x32454c51;      // "QLE2"

bool SameKind(uint32_t mark, uint32_t magic) { return (mark & 0x00FFFFFFu) == (magic & 0x00FFFFFFu); }

// Semaphores and events are a single 32-bit word each, changed only by atomic
// operations and slept on with futex waits: there is no lock inside them that
// a killed process could leave taken, and a process killed while it sleeps
// leaves nothing behind. (A process-shared condition variable has such a lock
// and per-sleeper bookkeeping; a dead sleeper or signaller blocks it for ever.)
struct SemaphoreShared {
    std::atomic<uint32_t> magic;
    uint32_t reserved;
    uint64_t boot;
    std::atomic<int32_t> count;  // futex word; sleepers wait while it is 0
    int32_t maximum;             // fixed at set-up
};

struct MutexShared {
    std::atomic<uint32_t> magic;
    uint32_t reserved;
    uint64_t boot;
    pthread_mutex_t mutex;
};

struct EventShared {
    std::atomic<uint32_t> magic;
    uint32_t reserved;
    uint64_t boot;
    std::atomic<uint32_t> signaled;  // futex word: 1 set, 0 not set
    uint32_t manualReset;            // fixed at set-up
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the mark must work across processes");
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4 &&
                  sizeof(std::atomic<uint32_t>) == 4,
              "futex words are plain 32-bit words");

// Longest single sleep on a futex word. A process killed after it changed a
// word but before it woke the sleepers leaves them asleep; they look at the
// word again after at most this long, so such a death costs a delay, never a
// hang.
constexpr uint32_t kFutexSliceMs = 100;

// The mappings are MAP_SHARED (file or anonymous), so the futexes are shared
// ones (no FUTEX_PRIVATE_FLAG), keyed by the page, whichever process sleeps.
void FutexSleep(void* word, uint32_t expected, uint32_t ms) {
    timespec rel{};
    rel.tv_sec = static_cast<time_t>(ms / 1000u);
    rel.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    // EAGAIN (the word changed), EINTR and ETIMEDOUT all mean: look again.
    ::syscall(SYS_futex, static_cast<uint32_t*>(word), FUTEX_WAIT, expected, &rel, nullptr, 0);
}

// Wakes every sleeper. Waking only as many as may proceed could hand a wake to
// a sleeper that is being killed at that moment and so lose it; the woken
// sleepers race for the object and the losers sleep again.
void FutexWakeAll(void* word) {
    ::syscall(SYS_futex, static_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::atomic<plat::testing::SyncPointHook> g_syncPointHook{nullptr};

void AtSyncPoint(plat::testing::SyncPoint point) {
    if (auto hook = g_syncPointHook.load(std::memory_order_acquire))
        hook(point);
}

timespec DeadlineAfter(uint32_t ms) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000u);
    ts.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && ::strncasecmp(s.c_str(), prefix, n) == 0;
}

std::string EscapeName(const std::string& raw) {
    std::string name = StartsWithNoCase(raw, "Local\\") ? raw.substr(6) : raw;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string ObjectFolder() {
    std::string run = RuntimeFolder();
    if (run.empty())
        return {};
    std::string folder = run + "/kobj";
    ::mkdir(folder.c_str(), 0700);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

// Opens an object file we may trust: a regular file of ours that no one else may touch.
bool TrustedFile(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Where an object file lives and which rules it must pass. Per-user objects
// are private files of ours; group objects belong to the owner of the group
// folder, carry its group and give others nothing.
struct Place {
    std::string path;
    bool mayCreate = true;
    bool group = false;
    uid_t owner = 0;
    gid_t gid = 0;
};

Place UserPlace(const std::string& name) {
    Place p;
    p.path = NamedObjectPath(name);
    return p;
}

bool TrustedGroupFile(int fd, uid_t owner, gid_t gid) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner && st.st_gid == gid &&
           (st.st_mode & 007) == 0;
}

bool TrustedPlaceFile(int fd, const Place& place) {
    return place.group ? TrustedGroupFile(fd, place.owner, place.gid) : TrustedFile(fd);
}

// The group folder as an opener must find it: a real folder that others cannot
// enter and members of the group cannot write to.
bool CheckGroupFolder(const std::string& folder, uid_t& owner, gid_t& gid) {
    struct stat st{};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 027) != 0)
        return false;
    owner = st.st_uid;
    gid = st.st_gid;
    return true;
}

// Place of a group object for an opener (owner and group from the folder) or,
// with `creatorGroup`, for the owner, who must hold the folder with that group.
bool GroupPlace(const std::string& name, const gid_t* creatorGroup, Place& place, int& err) {
    place.path = GroupObjectPath(name);
    if (place.path.empty()) {
        err = EINVAL;
        return false;
    }
    place.group = true;
    place.mayCreate = creatorGroup != nullptr;
    if (!CheckGroupFolder(GroupObjectFolder(), place.owner, place.gid)) {
        err = ::access(GroupObjectFolder().c_str(), F_OK) == 0 ? EACCES : ENOENT;
        return false;
    }
    if (creatorGroup && (place.owner != ::geteuid() || place.gid != *creatorGroup)) {
        err = EACCES;
        return false;
    }
    return true;
}

// A file the owner made: group and mode set explicitly, the umask may have cut them.
bool FixGroupFile(int fd, const Place& place) {
    if (!place.group || !place.mayCreate)
        return true;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
        return true;  // the trust check refuses it
    return ::fchown(fd, static_cast<uid_t>(-1), place.gid) == 0 && ::fchmod(fd, 0660) == 0;
}

void InitRobustMutex(pthread_mutex_t* m, bool recursive, bool shared) {
    pthread_mutexattr_t a;
    ::pthread_mutexattr_init(&a);
    if (shared)
        ::pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    ::pthread_mutex_init(m, &a);
    ::pthread_mutexattr_destroy(&a);
}

// --- mappings of synchronisation objects -----------------------------------
//
// A process maps each object file once and shares that mapping between its
// handles. Besides saving mappings, this matters for mutexes: a locked robust
// mutex is linked into the owning thread's robust list by its address, so its
// mapping must stay while it is held, whichever handle took it.

struct SyncMapping {
    void* addr = nullptr;
    size_t size = 0;
    int refs = 0;
    int held = 0;  // mutex locks taken through this process and not yet released
    std::pair<dev_t, ino_t> key{};
    bool anonymous = false;
};

std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}

std::map<std::pair<dev_t, ino_t>, SyncMapping*>& Cache() {
    static auto* cache = new std::map<std::pair<dev_t, ino_t>, SyncMapping*>();
    return *cache;
}

void ReleaseMapping(SyncMapping* m) {
    std::lock_guard<std::mutex> g(CacheLock());
    if (--m->refs > 0 || m->held > 0)
        return;
    if (!m->anonymous) {
        auto it = Cache().find(m->key);
        if (it != Cache().end() && it->second == m)
            Cache().erase(it);
    }
    ::munmap(m->addr, m->size);
    delete m;
}

// Identifies this boot of the machine: an object file left over from an earlier
// boot holds objects whose owners are long gone (a robust mutex would
// look held by whichever thread now has the old owner's id), so it is set up
// afresh, as the platform's objects would not have survived the restart.
uint64_t BootStamp() {
    static const uint64_t stamp = [] {
        uint64_t h = 1469598103934665603ull;
        int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[64];
            ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            for (ssize_t i = 0; i < n; ++i)
                h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
        }
        return h | 1;  // never 0, the value of a fresh file
    }();
    return stamp;
}

// Takes the file lock of an object file. Every member of the group may open a
// group object's file, and so may flock it: a member who keeps the lock must
// not hold the service or its clients for ever. Setting an object up takes
// microseconds, so a lock still held after kGroupLockWaitMs is not a creator
// at work; the open fails (ETIMEDOUT) instead. Per-user files are ours alone.
constexpr uint32_t kGroupLockWaitMs = 2000;
constexpr uint32_t kGroupLockPollMs = 5;

bool LockObjectFile(int fd, bool bounded) {
    if (!bounded) {
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    Clock& clock = CurrentClock();
    const uint64_t deadline = clock.NowMs() + kGroupLockWaitMs;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (clock.NowMs() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        clock.SleepMs(kGroupLockPollMs);
    }
}

// Opens or creates the file of a named synchronisation object and maps it.
//
// The file lock decides who sets the object up: whoever holds it and finds no
// mark sets the object up and then publishes the mark. Openers
// block on the lock while a creator is busy; a creator that died half-way left
// no mark and released the lock with its death, so the next opener sets the
// object up instead of waiting for a mark that never comes.
template <typename Shared, typename Init>
SyncMapping* MapSync(const std::string& name, const Place& place, uint32_t magic, Init init, bool* existed) {
    const size_t size = sizeof(Shared);
    if (existed)
        *existed = false;
    if (name.empty()) {
        void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (addr == MAP_FAILED)
            return nullptr;
        auto* shared = static_cast<Shared*>(addr);
        init(shared, false);
        shared->magic.store(magic, std::memory_order_release);
        auto* m = new SyncMapping;
        m->addr = addr;
        m->size = size;
        m->refs = 1;
        m->anonymous = true;
        return m;
    }
    const std::string& path = place.path;
    if (path.empty())
        return nullptr;
    int fd = place.mayCreate ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, place.group ? 0660 : 0600)
                             : ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    // The lock is dropped explicitly: a mapping keeps the open file alive, and
    // with it a lock that closing the descriptor alone would leave held.
    auto done = [fd] {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    };
    auto fail = [&done](int err) -> SyncMapping* {
        done();
        errno = err;
        return nullptr;
    };
    if (!FixGroupFile(fd, place) || !TrustedPlaceFile(fd, place))
        return fail(EACCES);
    if (!LockObjectFile(fd, place.group))
        return fail(errno);

    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    uint32_t mark = 0;
    if (st.st_size >= static_cast<off_t>(sizeof mark) && ::pread(fd, &mark, sizeof mark, 0) != sizeof mark)
        return fail(EIO);
    if (mark != 0 && !SameKind(mark, magic))
        return fail(EINVAL);  // another kind of object holds this name
    if (st.st_size < static_cast<off_t>(size) && mark == magic)
        return fail(EINVAL);  // not a file this build made
    if (!place.mayCreate && mark != magic)
        return fail(ENOENT);  // its owner has not set it up (yet)
    if (st.st_size < static_cast<off_t>(size) && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return fail(errno);

    std::lock_guard<std::mutex> g(CacheLock());
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (mark == magic) {
        auto it = Cache().find(key);
        if (it != Cache().end()) {
            done();
            ++it->second->refs;
            if (existed)
                *existed = true;
            return it->second;
        }
    }
    void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED)
        return fail(errno);
    auto* shared = static_cast<Shared*>(addr);
    bool fresh = shared->magic.load(std::memory_order_acquire) != magic || shared->boot != BootStamp();
    if (fresh && !place.mayCreate) {
        ::munmap(addr, size);
        return fail(ENOENT);  // left from an earlier boot: only its owner sets it up again
    }
    if (fresh) {
        shared->magic.store(0, std::memory_order_relaxed);
        init(shared, true);
        shared->boot = BootStamp();
        shared->magic.store(magic, std::memory_order_release);
    }
    done();
    auto* m = new SyncMapping;
    m->addr = addr;
    m->size = size;
    m->refs = 1;
    m->key = key;
    // An entry under this key can only be a deleted file whose inode number was
    // reused; its mapping leaves the cache alone when released.
    Cache()[key] = m;
    if (existed)
        *existed = !fresh;
    return m;
}

// Under a manual clock a wait that would block lets its time pass instead.
bool ManualTimeout(uint32_t ms) {
    Clock& clock = CurrentClock();
    if (ms == kInfinite || !clock.IsManual())
        return false;
    clock.SleepMs(ms);
    return true;
}

// Waits until `take` succeeds. `take` tries to consume the object and tells
// whether it did; while it cannot, the futex word `word` holds 0 and the
// caller sleeps on it in slices of at most kFutexSliceMs, measured with the
// platform's clock against the caller's time-out.
template <typename Take>
uint32_t WaitOnWord(void* word, uint32_t ms, Take take) {
    if (take())
        return kWaitObject0;
    if (ms == 0 || ManualTimeout(ms))
        return kWaitTimeout;
    Clock& clock = CurrentClock();
    const uint64_t deadline = ms == kInfinite ? 0 : clock.NowMs() + ms;
    for (;;) {
        uint32_t slice = kFutexSliceMs;
        if (ms != kInfinite) {
            const uint64_t now = clock.NowMs();
            if (now >= deadline)
                return kWaitTimeout;
            slice = static_cast<uint32_t>(std::min<uint64_t>(slice, deadline - now));
        }
        FutexSleep(word, 0, slice);
        if (take())
            return kWaitObject0;
    }
}

}  // namespace

std::string NamedObjectPath(const std::string& name) {
    if (name.empty())
        return {};
    std::string folder = ObjectFolder();
    if (folder.empty())
        return {};
    return folder + "/" + EscapeName(name);
}

std::string GroupObjectFolder() {
    const char* r = std::getenv("QLN_ROOT");
    if (!r || !*r)
        return "/run/qln";
    std::string root(r);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root + "/group";
}

std::string GroupObjectPath(const std::string& name) {
    std::string plain = StartsWithNoCase(name, "Global\\") ? name.substr(7) : name;
    if (plain.empty())
        return {};
    return GroupObjectFolder() + "/" + EscapeName(plain);
}

bool PrepareGroupObjectFolder(gid_t group, int* errnoOut) {
    const std::string folder = GroupObjectFolder();
    auto fail = [errnoOut](int err) {
        if (errnoOut)
            *errnoOut = err;
        return false;
    };
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
        CreateFolderChain(folder.substr(0, slash));
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
        return fail(errno);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return fail(EACCES);
    if ((st.st_gid != group && ::chown(folder.c_str(), static_cast<uid_t>(-1), group) != 0) ||
        ::chmod(folder.c_str(), 0750) != 0)
        return fail(errno);
    return true;
}

// --- SharedMemory ------------------------------------------------------------

namespace {

std::unique_ptr<SharedMemory> FailShm(int* errnoOut, int err) {
    if (errnoOut)
        *errnoOut = err;
    return nullptr;
}

}  // namespace

// Maps `size` bytes of the open file and closes it. With `grow`, the file is
// first grown (never shrunk) to `size` under its file lock, so two processes
// creating one block with different sizes never shrink each other's.
std::unique_ptr<SharedMemory> SharedMemory::MapFile(int fd, const std::string& name, size_t size, bool grow,
                                                    int* errnoOut) {
    int err = 0;
    if (grow) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (st.st_size < static_cast<off_t>(size) && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            err = errno;
        ::flock(fd, LOCK_UN);
        if (err != 0) {
            ::close(fd);
            return FailShm(errnoOut, err);
        }
    }
    void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    err = errno;
    ::close(fd);
    if (addr == MAP_FAILED)
        return FailShm(errnoOut, err);
    return std::unique_ptr<SharedMemory>(new SharedMemory(name, addr, size));
}

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& name, size_t size, bool* existed,
                                                         int* errnoOut) {
    if (existed)
        *existed = false;
    if (size == 0)
        return FailShm(errnoOut, EINVAL);
    std::string path = NamedObjectPath(name);
    if (path.empty())
        return FailShm(errnoOut, name.empty() ? EINVAL : EACCES);
    bool created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return FailShm(errnoOut, errno);
    if (!TrustedFile(fd)) {
        ::close(fd);
        return FailShm(errnoOut, EACCES);
    }
    auto block = MapFile(fd, name, size, true, errnoOut);
    if (block && existed)
        *existed = !created;
    return block;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t size, int* errnoOut) {
    std::string path = NamedObjectPath(name);
    if (path.empty())
        return FailShm(errnoOut, name.empty() ? EINVAL : EACCES);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FailShm(errnoOut, errno);
    struct stat st{};
    if (!TrustedFile(fd) || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return FailShm(errnoOut, EACCES);
    }
    if (size == 0)
        size = static_cast<size_t>(st.st_size);
    if (size == 0 || st.st_size < static_cast<off_t>(size)) {
        ::close(fd);
        return FailShm(errnoOut, EINVAL);
    }
    return MapFile(fd, name, size, false, errnoOut);
}

bool SharedMemory::Remove(const std::string& name) {
    std::string path = NamedObjectPath(name);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

std::unique_ptr<SharedMemory> SharedMemory::CreateForGroup(const std::string& name, size_t size, gid_t group,
                                                           bool* existed, int* errnoOut) {
    if (existed)
        *existed = false;
    if (size == 0)
        return FailShm(errnoOut, EINVAL);
    Place place;
    int err = 0;
    if (!GroupPlace(name, &group, place, err))
        return FailShm(errnoOut, err);
    bool created = true;
    int fd = ::open(place.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(place.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return FailShm(errnoOut, errno);
    if ((created && !FixGroupFile(fd, place)) || !TrustedGroupFile(fd, place.owner, place.gid)) {
        ::close(fd);
        if (created)
            ::unlink(place.path.c_str());
        return FailShm(errnoOut, EACCES);
    }
    auto block = MapFile(fd, name, size, true, errnoOut);
    if (block && existed)
        *existed = !created;
    return block;
}

std::unique_ptr<SharedMemory> SharedMemory::OpenInGroup(const std::string& name, size_t size, int* errnoOut) {
    Place place;
    int err = 0;
    if (size == 0)
        return FailShm(errnoOut, EINVAL);
    if (!GroupPlace(name, nullptr, place, err))
        return FailShm(errnoOut, err);
    int fd = ::open(place.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FailShm(errnoOut, errno);
    struct stat st{};
    if (!TrustedGroupFile(fd, place.owner, place.gid) || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return FailShm(errnoOut, EACCES);
    }
    if (st.st_size < static_cast<off_t>(size)) {
        ::close(fd);
        return FailShm(errnoOut, EINVAL);
    }
    return MapFile(fd, name, size, false, errnoOut);
}

bool SharedMemory::RemoveFromGroup(const std::string& name) {
    std::string path = GroupObjectPath(name);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

SharedMemory::~SharedMemory() {
    if (m_data)
        ::munmap(m_data, m_size);
}

// --- NamedSemaphoreObject ----------------------------------------------------

struct NamedSemaphoreObject::Impl {
    SyncMapping* map = nullptr;
    SemaphoreShared* s() const { return static_cast<SemaphoreShared*>(map->addr); }
};

NamedSemaphoreObject::NamedSemaphoreObject(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

NamedSemaphoreObject::~NamedSemaphoreObject() {
    if (m_impl && m_impl->map)
        ReleaseMapping(m_impl->map);
}

std::unique_ptr<NamedSemaphoreObject> NamedSemaphoreObject::CreateOrOpen(const std::string& name, int32_t initial,
                                                                         int32_t maximum, bool* existed) {
    if (existed)
        *existed = false;
    if (maximum <= 0 || initial < 0 || initial > maximum)
        return nullptr;
    SyncMapping* map = MapSync<SemaphoreShared>(
        name, UserPlace(name), kMagicSemaphore,
        [&](SemaphoreShared* s, bool) {
            s->count.store(initial, std::memory_order_relaxed);
            s->maximum = maximum;
        },
        existed);
    if (!map)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->map = map;
    return std::unique_ptr<NamedSemaphoreObject>(new NamedSemaphoreObject(std::move(impl)));
}

uint32_t NamedSemaphoreObject::Wait(uint32_t ms) {
    SemaphoreShared* s = m_impl->s();
    return WaitOnWord(&s->count, ms, [s] {
        int32_t c = s->count.load(std::memory_order_acquire);
        while (c > 0)
            if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_acquire))
                return true;
        return false;
    });
}

bool NamedSemaphoreObject::Release(int32_t count, int32_t* previous) {
    if (count <= 0)
        return false;
    SemaphoreShared* s = m_impl->s();
    int32_t before = s->count.load(std::memory_order_acquire);
    do {
        if (before < 0 || count > s->maximum - before)
            return false;
    } while (!s->count.compare_exchange_weak(before, before + count, std::memory_order_acq_rel,
                                             std::memory_order_acquire));
    AtSyncPoint(plat::testing::SyncPoint::kSemaphoreReleased);
    FutexWakeAll(&s->count);
    if (previous)
        *previous = before;
    return true;
}

int32_t NamedSemaphoreObject::Count() const { return m_impl->s()->count.load(std::memory_order_acquire); }

// --- NamedMutex --------------------------------------------------------------

struct NamedMutex::Impl {
    SyncMapping* map = nullptr;
    MutexShared* s() const { return static_cast<MutexShared*>(map->addr); }
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

NamedMutex::~NamedMutex() {
    if (m_impl && m_impl->map)
        ReleaseMapping(m_impl->map);
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOrOpen(const std::string& name, bool* existed) {
    SyncMapping* map = MapSync<MutexShared>(
        name, UserPlace(name), kMagicMutex, [](MutexShared* s, bool shared) { InitRobustMutex(&s->mutex, true, shared); }, existed);
    if (!map)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->map = map;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(impl)));
}

uint32_t NamedMutex::Wait(uint32_t ms) {
    pthread_mutex_t* m = &m_impl->s()->mutex;
    int r;
    if (ms == kInfinite) {
        r = ::pthread_mutex_lock(m);
    } else {
        r = ::pthread_mutex_trylock(m);
        if (r == EBUSY && ms != 0 && !ManualTimeout(ms)) {
            timespec deadline = DeadlineAfter(ms);
            r = ::pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
        }
    }
    uint32_t result;
    switch (r) {
        case 0: result = kWaitObject0; break;
        case EOWNERDEAD:
            // The owner died holding it: we own it now and vouch for the data it guards.
            ::pthread_mutex_consistent(m);
            result = kWaitAbandoned;
            break;
        case EBUSY:
        case ETIMEDOUT: return kWaitTimeout;
        default: return kWaitFailed;
    }
    std::lock_guard<std::mutex> g(CacheLock());
    ++m_impl->map->held;
    return result;
}

bool NamedMutex::Release() {
    if (::pthread_mutex_unlock(&m_impl->s()->mutex) != 0)
        return false;
    std::lock_guard<std::mutex> g(CacheLock());
    if (m_impl->map->held > 0)
        --m_impl->map->held;
    return true;
}

// --- NamedEvent --------------------------------------------------------------

struct NamedEvent::Impl {
    SyncMapping* map = nullptr;
    EventShared* s() const { return static_cast<EventShared*>(map->addr); }
};

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

NamedEvent::~NamedEvent() {
    if (m_impl && m_impl->map)
        ReleaseMapping(m_impl->map);
}

namespace {

SyncMapping* MapEvent(const std::string& name, const Place& place, bool manualReset, bool initialState,
                      bool* existed) {
    return MapSync<EventShared>(
        name, place, kMagicEvent,
        [&](EventShared* s, bool) {
            s->signaled.store(initialState ? 1 : 0, std::memory_order_relaxed);
            s->manualReset = manualReset ? 1 : 0;
        },
        existed);
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::CreateOrOpen(const std::string& name, bool manualReset, bool initialState,
                                                     bool* existed) {
    SyncMapping* map = MapEvent(name, UserPlace(name), manualReset, initialState, existed);
    if (!map)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->map = map;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl)));
}

std::unique_ptr<NamedEvent> NamedEvent::CreateForGroup(const std::string& name, bool manualReset, bool initialState,
                                                       gid_t group, bool* existed) {
    if (existed)
        *existed = false;
    Place place;
    int err = 0;
    if (name.empty() || !GroupPlace(name, &group, place, err))
        return nullptr;
    SyncMapping* map = MapEvent(name, place, manualReset, initialState, existed);
    if (!map)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->map = map;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl)));
}

std::unique_ptr<NamedEvent> NamedEvent::OpenInGroup(const std::string& name) {
    Place place;
    int err = 0;
    if (name.empty() || !GroupPlace(name, nullptr, place, err))
        return nullptr;
    SyncMapping* map = MapEvent(name, place, false, false, nullptr);
    if (!map)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->map = map;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl)));
}

uint32_t NamedEvent::Wait(uint32_t ms) {
    EventShared* s = m_impl->s();
    return WaitOnWord(&s->signaled, ms, [s] {
        if (s->manualReset)
            return s->signaled.load(std::memory_order_acquire) != 0;
        uint32_t set = 1;
        return s->signaled.compare_exchange_strong(set, 0, std::memory_order_acq_rel, std::memory_order_acquire);
    });
}

void NamedEvent::Set() {
    EventShared* s = m_impl->s();
    s->signaled.store(1, std::memory_order_release);
    AtSyncPoint(plat::testing::SyncPoint::kEventSet);
    FutexWakeAll(&s->signaled);
}

void NamedEvent::Reset() { m_impl->s()->signaled.store(0, std::memory_order_release); }

namespace testing {

SyncPointHook SetSyncPointHook(SyncPointHook hook) { return g_syncPointHook.exchange(hook, std::memory_order_acq_rel); }

}  // namespace testing

}  // namespace plat
