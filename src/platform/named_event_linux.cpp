/*
 * Implements the event as a flag in POSIX shared memory, guarded by a mutex and a condition
 * variable in the same mapping. Create or Open gets hold of the object and Map attaches it; after
 * that Set, Reset, IsSet and Wait lock the mutex, use the flag and unlock. A creator publishes the
 * object by writing magic last, and an opener waits for that value before it touches the other
 * fields.
 */
#include "platform/named_event.h"

#include "platform/runtime_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace platform {

// The layout is common to all processes that use an event, so they must agree on its fields and
// their order. It holds no pointers of its own, since each process may map it at a different
// address.
struct NamedEvent::Shared {
    std::atomic<std::uint32_t> magic;
    // Lets Create tell an object in use from one whose creator has died.
    std::int32_t creatorPid;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    // Read and written under mutex, except when the creator first fills it in.
    std::int32_t set;
};

namespace {

constexpr std::uint32_t kMagic = 0x4B45564Eu; // "NVEK"

// Locks the robust mutex; a lock left by a dead process is taken over.
bool LockShared(NamedEvent::Shared* s)
{
    const int rc = pthread_mutex_lock(&s->mutex);
    if (rc == EOWNERDEAD) {
        // Without this call the mutex would be unusable for everyone after the next unlock. The
        // state it guards is one integer, so there is nothing else to repair.
        pthread_mutex_consistent(&s->mutex);
        return true;
    }
    return rc == 0;
}

bool ProcessAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may
    // not be signalled.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The object must belong to this user, be private and have our size.
bool Trusted(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void SleepMs(int ms)
{
    struct timespec ts = {0, long(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

} // namespace

NamedEvent::~NamedEvent()
{
    Close();
}

std::string NamedEvent::ObjectName(const char* name)
{
    // Shared-memory names form one namespace for the system, so the user id and the folder tag
    // keep equal event names of different users or runtime folders apart.
    return "/kelo-" + std::to_string(unsigned(geteuid())) + "-" + RuntimeFolderTag() + "-" + (name ? name : "");
}

void NamedEvent::Remove(const char* name)
{
    shm_unlink(ObjectName(name).c_str());
}

bool NamedEvent::Map(int fd, bool initialise)
{
    // The bytes added by ftruncate are zero, so magic cannot match until the creator stores it.
    if (initialise && ftruncate(fd, sizeof(Shared)) != 0)
        return false;
    // A creator may still be sizing and initialising the object: give it a
    // moment before giving up.
    for (int attempt = 0;; ++attempt) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return false;
        // Touching a page beyond the object's end raises SIGBUS, hence the wait for the full size
        // before mapping: up to 100 sleeps of 5 ms, about half a second.
        if (st.st_size >= off_t(sizeof(Shared)))
            break;
        if (attempt >= 100)
            return false;
        SleepMs(5);
    }
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return false;
    Shared* s = static_cast<Shared*>(p);
    if (initialise) {
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        // Needed for use from several processes. The robust setting makes a lock whose holder died
        // return EOWNERDEAD, which LockShared handles, instead of blocking forever.
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&s->mutex, &ma);
        pthread_mutexattr_destroy(&ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        // Must be the clock from which Wait computes its deadline.
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&s->cond, &ca);
        pthread_condattr_destroy(&ca);
        s->set = 0;
        s->creatorPid = std::int32_t(getpid());
        // The release store pairs with the acquire load in the opener's loop: whoever sees kMagic
        // also sees the initialised mutex, condition variable and fields.
        s->magic.store(kMagic, std::memory_order_release);
    } else {
        int attempt = 0;
        while (s->magic.load(std::memory_order_acquire) != kMagic) {
            if (++attempt > 100) {
                munmap(p, sizeof(Shared));
                return false;
            }
            SleepMs(5);
        }
    }
    shared_ = s;
    return true;
}

bool NamedEvent::Create(const char* name)
{
    Close();
    const std::string object = ObjectName(name);
    // The second round is for an object that vanished between the two opens, or a stale one
    // removed below.
    for (int round = 0; round < 2; ++round) {
        // O_EXCL lets exactly one of several simultaneous callers create the object; the others
        // get EEXIST and go on to open it.
        int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            const bool ok = Map(fd, true);
            close(fd);
            if (!ok) {
                shm_unlink(object.c_str());
                return false;
            }
            creator_ = true;
            objectName_ = object;
            return true;
        }
        if (errno != EEXIST)
            return false;
        fd = shm_open(object.c_str(), O_RDWR, 0600);
        if (fd < 0)
            continue; // removed meanwhile: try to create it again
        if (!Trusted(fd)) {
            close(fd);
            return false;
        }
        const bool ok = Map(fd, false);
        close(fd);
        // ok is tested first because shared_ is null when Map failed. creator_ stays false on this
        // path, so closing this handle leaves the name in place.
        if (ok && ProcessAlive(shared_->creatorPid)) {
            objectName_ = object;
            return true;
        }
        // Left behind by a creator that is gone (or never finished): replace it.
        if (ok) {
            munmap(shared_, sizeof(Shared));
            shared_ = nullptr;
        }
        shm_unlink(object.c_str());
    }
    return false;
}

bool NamedEvent::Open(const char* name)
{
    Close();
    const std::string object = ObjectName(name);
    const int fd = shm_open(object.c_str(), O_RDWR, 0600);
    if (fd < 0)
        return false;
    if (!Trusted(fd)) {
        close(fd);
        return false;
    }
    const bool ok = Map(fd, false);
    close(fd);
    if (ok)
        objectName_ = object;
    return ok;
}

void NamedEvent::Close()
{
    if (!shared_)
        return;
    munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
    // Unlinking removes just the name: processes that have the object mapped keep using it, while
    // a later Open no longer finds it.
    if (creator_)
        shm_unlink(objectName_.c_str());
    creator_ = false;
    objectName_.clear();
}

bool NamedEvent::Set()
{
    if (!shared_ || !LockShared(shared_))
        return false;
    shared_->set = 1;
    // All waiters are woken, not one, because the event stays set until Reset.
    pthread_cond_broadcast(&shared_->cond);
    pthread_mutex_unlock(&shared_->mutex);
    return true;
}

bool NamedEvent::Reset()
{
    if (!shared_ || !LockShared(shared_))
        return false;
    shared_->set = 0;
    pthread_mutex_unlock(&shared_->mutex);
    return true;
}

bool NamedEvent::IsSet() const
{
    if (!shared_ || !LockShared(shared_))
        return false;
    const bool set = shared_->set != 0;
    pthread_mutex_unlock(&shared_->mutex);
    return set;
}

bool NamedEvent::Wait(int timeoutMs)
{
    if (!shared_ || !LockShared(shared_))
        return false;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeoutMs >= 0) {
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
        // tv_nsec must stay below one second or the timed wait is refused. At 10.7 s a timeout of
        // 1500 ms gives 11 s and 1200000000 ns, carried over to 12.2 s.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    // The flag, not the wake-up, decides, as condition variables may wake without cause. An event
    // already set returns at once, and a timeout of 0 merely reports the state.
    while (!shared_->set) {
        const int rc = timeoutMs < 0 ? pthread_cond_wait(&shared_->cond, &shared_->mutex)
                                     : pthread_cond_timedwait(&shared_->cond, &shared_->mutex, &deadline);
        // The wait takes the mutex again before returning, so it too can find that the last holder
        // died.
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&shared_->mutex);
            continue;
        }
        if (rc == ETIMEDOUT || (rc != 0 && rc != EINTR))
            break;
    }
    // Read once more under the lock, so an event set just as the time ran out still counts.
    const bool set = shared_->set != 0;
    pthread_mutex_unlock(&shared_->mutex);
    return set;
}

} // namespace platform
