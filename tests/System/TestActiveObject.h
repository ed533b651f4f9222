#pragma once
// An active object of any class and id, with the kind "obj", for tests of
// what keeps, filters or loads objects.
#include "System/ActiveObject.h"

namespace system_test {

class Obj : public System::ActiveObject<System::IActiveObject> {
public:
    Obj(System::ActiveObjectType t, System::ActiveObjectId i) : t_(t), i_(i) {}
    System::ActiveObjectType Type() const override { return t_; }
    System::ActiveObjectId Id() const override { return i_; }
    QString Kind() const override { return "obj"; }

private:
    System::ActiveObjectType t_;
    System::ActiveObjectId i_;
};

} // namespace system_test
