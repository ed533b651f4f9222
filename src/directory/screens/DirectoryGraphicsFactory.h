#pragma once
// The directory's panel factory: rows, icons, corner icons and inner panels of
// organisations, branches, rubrics, rubric adverts, public transport and
// their groups.
#include "directory/screens/DirectoryKinds.h"

namespace Directory {

class GraphicsActiveObjectFactory : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    GraphicsActiveObjectFactory();

    static const IGraphicsActiveObject::ClassId& FilialButtonClassId() { return GraphicsKinds::FilialButton(); }
    static const IGraphicsActiveObject::ClassId& FilialButtonPanelClassId()
    {
        return GraphicsKinds::FilialButtonPanel();
    }
    static const IGraphicsActiveObject::ClassId& OrganizationPanelClassId()
    {
        return GraphicsKinds::OrganizationPanel();
    }
    static const IGraphicsActiveObject::ClassId& StoppingPlatformButtonClassId()
    {
        return GraphicsKinds::StoppingPlatformButton();
    }

protected:
    void GetServedKinds(ServedKinds& kinds) override;
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override;
};

} // namespace Directory
