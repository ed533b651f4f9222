#pragma once
// Disposing of graphics items: the one way every module removes an item
// from the scene and deletes it.
class QGraphicsItem;

namespace System {

// A graphics item that deletes itself later through the event loop by its
// own operation (a pooled or animated item that must finish first).
class DeferredDeleter {
public:
    virtual ~DeferredDeleter() = default;
    virtual void DeferredDelete() = 0;
};

// Disposes of item: unless forced, a DeferredDeleter deletes itself;
// otherwise the item leaves its scene, and a graphics object is detached
// from its parent and deleted through the event loop, any other item at once.
void DeleteGraphicsItem(QGraphicsItem* item, bool force = false);

} // namespace System
