#pragma once
// Base of object factories that keep their active objects: while an object is
// in use every request for its class and id gets the same instance; when the
// last user lets it go it is parked in a bounded per-class pool and handed out
// again on the next request.
#include "System/ActiveObject.h"

#include <boost/weak_ptr.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace System {

class ActiveObjectCache {
public:
    // Deleter of every pointer the cache hands out: brings the object back to
    // its cache, or deletes it once the cache has let it go.
    struct CacheDeleter {
        ActiveObjectCache* cache = nullptr;
        void operator()(IActiveObject* object) const noexcept;
    };

    struct Entry {
        std::map<ActiveObjectId, boost::weak_ptr<IActiveObject>> live;
        std::map<ActiveObjectId, IActiveObject*> pool;
        std::map<uint64_t, ActiveObjectId> order;
        std::map<ActiveObjectId, uint64_t> position;
        int32_t limit = 200;
    };

    ActiveObjectCache();
    virtual ~ActiveObjectCache();
    ActiveObjectCache(const ActiveObjectCache&) = delete;
    ActiveObjectCache& operator=(const ActiveObjectCache&) = delete;

    // Makes a new object of the class and id (the cache owns it), or null.
    virtual IActiveObject* Create(const ActiveObjectType& type, const ActiveObjectId& id) = 0;
    // Drops every object: parked ones are deleted, ones in use are detached
    // and deleted by their last holder. Entries and limits stay.
    virtual void Clear();
    // Deletes every parked object; true when there was at least one.
    virtual bool ReleaseAll();

    void SetClasses(const std::set<ActiveObjectType>& classes);
    void SetLimit(ActiveObjectType type, int32_t limit);
    IActiveObjectPtr Get(ActiveObjectType type, ActiveObjectId id);
    // Takes over an object made elsewhere; empty (and the object left to the
    // caller) when its class has no entry.
    IActiveObjectPtr Adopt(IActiveObject* object);
    // Called by the deleter when the last holder of a cached object lets go.
    void ReturnObject(IActiveObject* object);

private:
    void ClearImpl();
    static void DeleteAll(std::vector<IActiveObject*>& objects) noexcept;
    IActiveObjectPtr Wrap(IActiveObject* object);

    std::recursive_mutex mutex_;
    std::map<ActiveObjectType, Entry> entries_;
};

} // namespace System
