#pragma once
// The parts of the screen interfaces that the component framework uses. The
// UI toolkit's screens implement IScreenFrame; the application shell's
// screen manager implements IScreenManager.
#include "System/PropertyList.h"

#include <QVariant>
#include <boost/shared_ptr.hpp>

class QGraphicsScene;

namespace System {

class IScreenFrame {
public:
    virtual ~IScreenFrame() = default;
};

typedef boost::shared_ptr<IScreenFrame> IScreenFramePtr;

class IScreenManager {
public:
    virtual ~IScreenManager() = default;
    // The state of user input, 0 to 3; in state 2 the menu keys mean back.
    virtual int GetInputState() const = 0;
    // The graphics scene that holds every screen.
    virtual QGraphicsScene* GetScene() const = 0;
    // Makes frame the current screen with a copy of state as its state.
    virtual void SwitchToFrame(IScreenFramePtr frame, PropertyList* state, int mode, const QVariant& context) = 0;
};

} // namespace System
