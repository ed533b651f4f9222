#pragma once
// The panel factory of the map objects ("GraphicsActiveObjectFactoryCartography"):
// icons, rows, search rows and callout contents of cities, streets, roads,
// buildings, railway stations, stopping platforms, districts, larial areas,
// territories, address groups and the user's map points. Kinds and types it
// does not serve fall back to the shell's default factory.
#include "gui/Basic/GraphicsActiveObject.h"

namespace Cartography {

class GraphicsActiveObjectFactory : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    GraphicsActiveObjectFactory();
    ~GraphicsActiveObjectFactory() override;

    // The twenty (kind, type) pairs served, in registration order.
    ServedKinds ServedPairs()
    {
        ServedKinds kinds;
        GetServedKinds(kinds);
        return kinds;
    }

protected:
    void GetServedKinds(ServedKinds& kinds) override;
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override;
};

} // namespace Cartography
