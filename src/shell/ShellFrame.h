#pragma once
// The common part of the shell's own screens: a component that serves
// IScreenFrame, registers its context panel ("Context:" followed by its
// type name) first among its panel names, and runs one hook per state
// (0 showing, 1 shown, 2 hiding, 3 hidden). The widget is shown after the
// showing hook and hidden before the hidden hook.
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <boost/weak_ptr.hpp>

#include <list>
#include <string>

namespace Shell {

class ShellFrame : public System::NVComponentBase, public System::IScreenFrame {
    Q_OBJECT

public:
    explicit ShellFrame(const std::string& name);

    void Initialize() override;
    void Activate() override {}

    // Show (kind 2): the widget slides in from the left (transition 2) or
    // the right (3), or stays and fades in (1), to the screen's rectangle;
    // transition 4 does not animate. Hide (kind 1): it slides out the other
    // way, or fades out.
    QAbstractAnimation* CreateAnimation(int transition, int kind) override;
    void SetState(int state, const System::SwitchFrameContextPtr& context) override;
    void GetPanelButtonIds(std::list<std::string>& ids) override;
    std::string GetContextPanelName() const override;
    void SetItemCache(bool on) override;

    int State() const { return state_; }

protected:
    virtual void OnShowing(const System::SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnShown(const System::SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnHiding(const System::SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnHidden(const System::SwitchFrameContextPtr& context) { (void)context; }

    // Held weakly, resolved again when gone.
    boost::shared_ptr<System::IScreenManager> GetScreenManager();

    std::list<std::string> contextNames_;

private:
    int state_ = StateHidden;
    boost::weak_ptr<System::IScreenManager> manager_;
};

} // namespace Shell
