/*
 * Hands out shared active objects and parks them for reuse when their last reference goes. Get
 * looks among the live objects, then among the parked ones, and calls Create last. Wrap attaches a
 * deleter that leads back to ReturnObject, which parks the object and evicts the longest parked
 * ones above the class's limit. One recursive mutex guards the entries, whose pool, order and
 * position records have to change together.
 */
#include "System/ActiveObjectCache.h"

#include <atomic>

namespace System {

namespace {
// Parking order, shared by every cache; compared only within one entry.
std::atomic<uint64_t> g_parkOrder{1};
} // namespace

// Runs when the last reference goes. Nothing may escape a shared pointer's deleter, so exceptions
// end here.
void ActiveObjectCache::CacheDeleter::operator()(IActiveObject* object) const noexcept
{
    if (!object)
        return;
    try {
        if (cache)
            cache->ReturnObject(object);
        else
            delete object;
    } catch (...) {
    }
}

ActiveObjectCache::ActiveObjectCache() = default;

ActiveObjectCache::~ActiveObjectCache()
{
    ClearImpl();
}

// The try block sits inside the loop so that one throwing destructor does not keep the remaining
// objects from being deleted.
void ActiveObjectCache::DeleteAll(std::vector<IActiveObject*>& objects) noexcept
{
    for (IActiveObject* o : objects) {
        try {
            delete o;
        } catch (...) {
        }
    }
    objects.clear();
}

IActiveObjectPtr ActiveObjectCache::Wrap(IActiveObject* object)
{
    CacheDeleter d;
    d.cache = this;
    return IActiveObjectPtr(object, d);
}

void ActiveObjectCache::SetClasses(const std::set<ActiveObjectType>& classes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Clear();
    // Drops the limits along with the entries, so SetLimit has to be called after this.
    entries_.clear();
    for (ActiveObjectType t : classes)
        entries_[t] = Entry();
}

void ActiveObjectCache::SetLimit(ActiveObjectType type, int32_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Creates the entry if the class has none, which makes the class known to Get and Adopt as
    // well.
    entries_[type].limit = limit;
}

IActiveObjectPtr ActiveObjectCache::Get(ActiveObjectType type, ActiveObjectId id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto eit = entries_.find(type);
    if (eit == entries_.end())
        return IActiveObjectPtr();
    Entry& e = eit->second;

    auto lit = e.live.find(id);
    if (lit != e.live.end()) {
        // The lock fails once the last reference is gone, even if the object has not been parked
        // yet; the search then goes on.
        if (IActiveObjectPtr alive = lit->second.lock())
            return alive;
    }

    auto pit = e.pool.find(id);
    if (pit != e.pool.end()) {
        IActiveObjectPtr p = Wrap(pit->second);
        auto pos = e.position.find(id);
        // Removes the parking record with the pool entry; a leftover would later count towards the
        // limit.
        if (pos != e.position.end()) {
            e.order.erase(pos->second);
            e.position.erase(pos);
        }
        e.pool.erase(pit);
        e.live[id] = p;
        return p;
    }

    // Runs with the mutex held; as it is recursive, Create may itself call Get.
    IActiveObject* made = Create(type, id);
    if (!made)
        return IActiveObjectPtr();
    // An object with id 0 gets no cache deleter and no live record, so it is deleted with its last
    // reference and not parked.
    if (id == 0)
        return IActiveObjectPtr(made);
    IActiveObjectPtr p = Wrap(made);
    // Create may have used the cache; look the entry up again.
    entries_[type].live[id] = p;
    return p;
}

IActiveObjectPtr ActiveObjectCache::Adopt(IActiveObject* object)
{
    if (!object)
        return IActiveObjectPtr();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Without an entry for the class the object is left untouched and the caller still owns it.
    auto eit = entries_.find(object->Type());
    if (eit == entries_.end())
        return IActiveObjectPtr();
    IActiveObjectPtr p = Wrap(object);
    eit->second.live[object->Id()] = p;
    return p;
}

void ActiveObjectCache::ReturnObject(IActiveObject* object)
{
    if (!object)
        return;
    const ActiveObjectId id = object->Id();
    const ActiveObjectType type = object->Type();
    std::vector<IActiveObject*> doomed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto eit = entries_.find(type);
        if (eit == entries_.end()) {
            // No entry to park it in: delete it rather than lose it.
            doomed.push_back(object);
        } else {
            Entry& e = eit->second;
            // Only an expired record is this object's; a live one belongs to a
            // newer instance of the same id that is still in use.
            auto lit = e.live.find(id);
            if (lit != e.live.end() && lit->second.expired())
                e.live.erase(lit);
            auto pos = e.position.find(id);
            // An older instance of this id may be parked; its place in the order goes, so that
            // each id has one place.
            if (pos != e.position.end()) {
                e.order.erase(pos->second);
                e.position.erase(pos);
            }
            auto pit = e.pool.find(id);
            if (pit != e.pool.end() && pit->second != object)
                doomed.push_back(pit->second); // an older instance of the same id
            e.pool[id] = object;
            const uint64_t n = g_parkOrder.fetch_add(1, std::memory_order_relaxed);
            e.order.emplace(n, id);
            e.position[id] = n;

            auto oit = e.order.begin();
            // Smallest number first, so the longest parked goes first: with a limit of 2, parking
            // ids 5, 6 and 7 in turn evicts 5. A limit of 0 evicts the object just parked. The
            // signed comparison lets a negative limit act like 0 instead of turning into a huge
            // one.
            while (oit != e.order.end() && int64_t(e.order.size()) > int64_t(e.limit)) {
                const ActiveObjectId victim = oit->second;
                auto vp = e.pool.find(victim);
                if (vp != e.pool.end()) {
                    doomed.push_back(vp->second);
                    e.pool.erase(vp);
                }
                e.position.erase(victim);
                oit = e.order.erase(oit);
            }
        }
    }
    DeleteAll(doomed);
}

void ActiveObjectCache::ClearImpl()
{
    std::vector<IActiveObject*> doomed;
    std::vector<IActiveObjectPtr> detached;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto& kv : entries_) {
            Entry& e = kv.second;
            for (auto& l : e.live) {
                if (IActiveObjectPtr p = l.second.lock()) {
                    // Handles still in use outlive the clearing; without a cache their deleter
                    // deletes the object instead of calling back here.
                    if (CacheDeleter* d = boost::get_deleter<CacheDeleter>(p))
                        d->cache = nullptr;
                    detached.push_back(p);
                }
            }
            // Objects in use are forgotten, so a later Get of the same id makes a second instance.
            e.live.clear();
            for (auto& pk : e.pool)
                doomed.push_back(pk.second);
            e.pool.clear();
            e.order.clear();
            e.position.clear();
        }
    }
    // Our own references go outside the lock; a last one deletes its object.
    detached.clear();
    DeleteAll(doomed);
}

void ActiveObjectCache::Clear()
{
    ClearImpl();
}

bool ActiveObjectCache::ReleaseAll()
{
    std::vector<IActiveObject*> doomed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto& kv : entries_) {
            Entry& e = kv.second;
            // Takes only parked objects; live records stay, so objects in use are still found and
            // come back to the pool later.
            for (auto& pk : e.pool)
                doomed.push_back(pk.second);
            e.pool.clear();
            e.order.clear();
            e.position.clear();
        }
    }
    // Noted before DeleteAll, which empties the vector.
    const bool any = !doomed.empty();
    DeleteAll(doomed);
    return any;
}

} // namespace System
