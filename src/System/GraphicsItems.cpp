/*
 * Disposes of a graphics item through its own deferred deletion, the event loop or a plain delete.
 */
#include "System/GraphicsItems.h"

#include <QGraphicsObject>
#include <QGraphicsScene>

namespace System {

void DeleteGraphicsItem(QGraphicsItem* item, bool force)
{
    if (!item)
        return;
    if (!force) {
        if (DeferredDeleter* deleter = dynamic_cast<DeferredDeleter*>(item)) {
            deleter->DeferredDelete();
            return;
        }
    }
    // After removeItem the scene no longer owns the item, so the deletion below is the only one.
    if (QGraphicsScene* scene = item->scene())
        scene->removeItem(item);
    if (QGraphicsObject* object = item->toGraphicsObject()) {
        object->setParentItem(nullptr);
        object->setParent(nullptr);
        object->deleteLater();
        return;
    }
    delete item;
}

} // namespace System
