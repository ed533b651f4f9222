#pragma once
// The shell's fallback panel factory: a plain row, icon, list panel, callout
// panel and search result panel for any active object that no module makes a
// better one for. Its five kind accessors are the panel families that every
// module asks for and registers.
#include "gui/Basic/GraphicsActiveObject.h"

#include <QString>

class GraphicsActiveObjectFactoryDefault : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    GraphicsActiveObjectFactoryDefault();

    // Row, favourite icon, list panel, callout panel, search panel.
    static const IGraphicsActiveObject::ClassId& ClassId1();
    static const IGraphicsActiveObject::ClassId& ClassId2();
    static const IGraphicsActiveObject::ClassId& ClassId3();
    static const IGraphicsActiveObject::ClassId& ClassId4();
    static const IGraphicsActiveObject::ClassId& ClassId5();

    // A list panel for the object from the factories, styled with the key;
    // without the any-class fallback when exactOnly. Null when no factory
    // gives one or the panel made is not a list panel.
    static IGraphicsListPanel* CreateListPanel(const System::IActiveObjectPtr& object, const QString& styleKey,
                                               bool exactOnly);

    // The factory's served pairs, in registration order.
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
