#pragma once
// The panel kinds of the directory's own rows (besides the toolkit's shared
// families): the branch row button and the panel inside it, the panel an
// organisation row wraps, and the stop row button of the route screen.
#include "gui/Basic/GraphicsActiveObject.h"

namespace Directory {
namespace GraphicsKinds {
const IGraphicsActiveObject::ClassId& FilialButton();
const IGraphicsActiveObject::ClassId& FilialButtonPanel();
const IGraphicsActiveObject::ClassId& OrganizationPanel();
const IGraphicsActiveObject::ClassId& StoppingPlatformButton();
} // namespace GraphicsKinds
} // namespace Directory
