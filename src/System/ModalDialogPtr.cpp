/*
 * Turns a raw dialog into a shared pointer whose deleter picks the disposal route by the dialog's
 * dynamic type.
 */
#include "System/ModalDialogPtr.h"

#include "System/GraphicsItems.h"

#include <QGraphicsItem>
#include <QObject>

namespace System {

namespace {

void DisposeOfDialog(IModalDialog* dialog)
{
    if (!dialog)
        return;
    // Must precede the QObject test, since an object that is both would otherwise match there
    // first.
    if (QGraphicsItem* item = dynamic_cast<QGraphicsItem*>(dialog)) {
        DeleteGraphicsItem(item, false);
        return;
    }
    if (QObject* object = dynamic_cast<QObject*>(dialog)) {
        object->deleteLater();
        return;
    }
    delete dialog;
}

} // namespace

IModalDialogPtr MakeModalDialogPtr(IModalDialog* dialog)
{
    // A shared pointer built from null with a deleter would still count an owner.
    if (!dialog)
        return IModalDialogPtr();
    return IModalDialogPtr(dialog, &DisposeOfDialog);
}

} // namespace System
