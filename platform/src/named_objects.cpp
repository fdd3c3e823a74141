#include "platform/named_objects.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {

// Each kind has its own mark, so a name used for a mutex is never taken for a
// semaphore. The mark is written last by the creator (release): a mark means
// the pthread objects are ready.
constexpr uint32_t kMagicSemaphore = 0x31534c51;  // "QLS1"
constexpr uint32_t kMagicMutex = 0x314d4c51;      // "QLM1"
constexpr uint32_t kMagicEvent = 0x31454c51;      // "QLE1"

struct SemaphoreShared {
    std::atomic<uint32_t> magic;
    uint32_t reserved;
    uint64_t boot;
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int32_t count;
    int32_t maximum;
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
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int32_t signaled;
    int32_t manualReset;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the mark must work across processes");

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

// Locks a robust mutex; a lock left by a dead owner is taken over. The data it
// guards here are plain counters that are never half-written.
int LockRobust(pthread_mutex_t* m) {
    int r = ::pthread_mutex_lock(m);
    if (r == EOWNERDEAD)
        r = ::pthread_mutex_consistent(m);
    return r;
}

int WaitCond(pthread_cond_t* c, pthread_mutex_t* m, const timespec* deadline) {
    int r = deadline ? ::pthread_cond_timedwait(c, m, deadline) : ::pthread_cond_wait(c, m);
    if (r == EOWNERDEAD)
        r = ::pthread_mutex_consistent(m);
    return r;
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

void InitCond(pthread_cond_t* c, bool shared) {
    pthread_condattr_t a;
    ::pthread_condattr_init(&a);
    if (shared)
        ::pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    ::pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    ::pthread_cond_init(c, &a);
    ::pthread_condattr_destroy(&a);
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
// boot holds pthread objects whose owners are long gone (a robust mutex would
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

// Opens or creates the file of a named synchronisation object and maps it.
//
// The file lock decides who sets the object up: whoever holds it and finds no
// mark initialises the pthread objects and then publishes the mark. Openers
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
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return fail(errno);

    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    uint32_t mark = 0;
    if (st.st_size >= static_cast<off_t>(sizeof mark) && ::pread(fd, &mark, sizeof mark, 0) != sizeof mark)
        return fail(EIO);
    if (mark != 0 && mark != magic)
        return fail(EINVAL);  // another kind of object holds this name
    if (st.st_size < static_cast<off_t>(size) && mark != 0)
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
        [&](SemaphoreShared* s, bool shared) {
            InitRobustMutex(&s->lock, false, shared);
            InitCond(&s->cond, shared);
            s->count = initial;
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
    if (LockRobust(&s->lock) != 0)
        return kWaitFailed;
    if (s->count <= 0) {
        if (ms == 0 || ManualTimeout(ms)) {
            ::pthread_mutex_unlock(&s->lock);
            return kWaitTimeout;
        }
        timespec deadline = DeadlineAfter(ms);
        while (s->count <= 0) {
            int r = WaitCond(&s->cond, &s->lock, ms == kInfinite ? nullptr : &deadline);
            if (r == ETIMEDOUT && s->count <= 0) {
                ::pthread_mutex_unlock(&s->lock);
                return kWaitTimeout;
            }
            if (r != 0 && r != ETIMEDOUT) {
                ::pthread_mutex_unlock(&s->lock);
                return kWaitFailed;
            }
        }
    }
    --s->count;
    ::pthread_mutex_unlock(&s->lock);
    return kWaitObject0;
}

bool NamedSemaphoreObject::Release(int32_t count, int32_t* previous) {
    if (count <= 0)
        return false;
    SemaphoreShared* s = m_impl->s();
    if (LockRobust(&s->lock) != 0)
        return false;
    const int32_t before = s->count;
    if (count > s->maximum - before) {
        ::pthread_mutex_unlock(&s->lock);
        return false;
    }
    s->count = before + count;
    if (count == 1)
        ::pthread_cond_signal(&s->cond);
    else
        ::pthread_cond_broadcast(&s->cond);
    ::pthread_mutex_unlock(&s->lock);
    if (previous)
        *previous = before;
    return true;
}

int32_t NamedSemaphoreObject::Count() const {
    SemaphoreShared* s = m_impl->s();
    if (LockRobust(&s->lock) != 0)
        return 0;
    int32_t c = s->count;
    ::pthread_mutex_unlock(&s->lock);
    return c;
}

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
        [&](EventShared* s, bool shared) {
            InitRobustMutex(&s->lock, false, shared);
            InitCond(&s->cond, shared);
            s->signaled = initialState ? 1 : 0;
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
    if (LockRobust(&s->lock) != 0)
        return kWaitFailed;
    if (!s->signaled) {
        if (ms == 0 || ManualTimeout(ms)) {
            ::pthread_mutex_unlock(&s->lock);
            return kWaitTimeout;
        }
        timespec deadline = DeadlineAfter(ms);
        while (!s->signaled) {
            int r = WaitCond(&s->cond, &s->lock, ms == kInfinite ? nullptr : &deadline);
            if (r == ETIMEDOUT && !s->signaled) {
                ::pthread_mutex_unlock(&s->lock);
                return kWaitTimeout;
            }
            if (r != 0 && r != ETIMEDOUT) {
                ::pthread_mutex_unlock(&s->lock);
                return kWaitFailed;
            }
        }
    }
    if (!s->manualReset)
        s->signaled = 0;
    ::pthread_mutex_unlock(&s->lock);
    return kWaitObject0;
}

void NamedEvent::Set() {
    EventShared* s = m_impl->s();
    if (LockRobust(&s->lock) != 0)
        return;
    s->signaled = 1;
    if (s->manualReset)
        ::pthread_cond_broadcast(&s->cond);
    else
        ::pthread_cond_signal(&s->cond);
    ::pthread_mutex_unlock(&s->lock);
}

void NamedEvent::Reset() {
    EventShared* s = m_impl->s();
    if (LockRobust(&s->lock) != 0)
        return;
    s->signaled = 0;
    ::pthread_mutex_unlock(&s->lock);
}

}  // namespace plat
