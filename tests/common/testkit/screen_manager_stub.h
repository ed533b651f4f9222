#pragma once
// A screen manager component for tests that has no scene, ignores switches
// and answers a fixed input state; a test derives from it and records or
// answers what it needs.
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <string>

namespace testkit {

class ScreenManagerStub : public System::NVComponentBase, public System::IScreenManager {
public:
    explicit ScreenManagerStub(const std::string& name = "screen_manager", int input = 0)
        : System::NVComponentBase(name), inputState(input)
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IScreenManager>(this);
    }
    void Activate() override {}
    QGraphicsScene* GetScene() const override { return nullptr; }
    int GetInputState() const override { return inputState; }
    void SwitchToFrame(System::IScreenFramePtr, const System::PropertyList&, int, const QVariant&) override {}

    int inputState; // what GetInputState answers
};

} // namespace testkit
