/*
 * Frees the context's animation group when it is replaced or the context ends.
 */
#include "System/ScreenInterfaces.h"

#include <QParallelAnimationGroup>

namespace System {

SwitchFrameContext::~SwitchFrameContext()
{
    delete animation;
}

void SwitchFrameContext::SetAnimation(QParallelAnimationGroup* group)
{
    // Setting the held group again would otherwise delete it and keep a dangling pointer.
    if (animation == group)
        return;
    delete animation;
    animation = group;
}

} // namespace System
