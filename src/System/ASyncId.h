#pragma once
// An object named by class id and object id, optionally with data (which may
// hold the object itself as an IActiveObjectPtr).
#include "System/ActiveObject.h"

#include <QList>
#include <QMetaType>
#include <boost/any.hpp>
#include <cstdint>

namespace System {

struct ASyncId {
    int32_t classId = 0;
    int32_t objectId = 0;
    boost::any data;

    ASyncId() = default;
    ASyncId(int32_t c, int32_t o, const boost::any& d = boost::any()) : classId(c), objectId(o), data(d) {}
    // The object the data holds, or null.
    IActiveObjectPtr Object() const
    {
        if (const IActiveObjectPtr* p = boost::any_cast<IActiveObjectPtr>(&data))
            return *p;
        return IActiveObjectPtr();
    }
};

} // namespace System

Q_DECLARE_METATYPE(System::ASyncId)
