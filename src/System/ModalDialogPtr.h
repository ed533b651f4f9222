#pragma once
// The one way every module hands a dialog it made to the screen manager: a
// shared pointer whose deleter disposes of the dialog once its last owner
// (the screen manager while the dialog is shown) lets go.
#include "System/ScreenInterfaces.h"

namespace System {

// A dialog that is also a graphics item goes through DeleteGraphicsItem; a
// Qt object is deleted through the event loop; anything else at once. A
// null dialog gives an empty pointer.
IModalDialogPtr MakeModalDialogPtr(IModalDialog* dialog);

} // namespace System
