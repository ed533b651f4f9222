#pragma once
// A directory screen with one widget of its own, made on the first request
// and kept for the life of the screen.
#include "gui/Basic/ScreenFrame.h"

#include <QPointer>

#include <type_traits>

namespace Directory {

template <class Widget>
class WidgetFrame : public System::ScreenFrame {
public:
    // searchBox: the fifth screen option (what the search box shows), or
    // -1 for the default.
    explicit WidgetFrame(const std::string& name, int searchBox = -1)
        : System::ScreenFrame(name), searchBox_(searchBox)
    {
    }

    QGraphicsWidget* GetWidget() override { return MadeWidget(); }
    System::ScreenOptions GetScreenOptions() const override
    {
        System::ScreenOptions options = System::ScreenFrame::GetScreenOptions();
        if (searchBox_ >= 0)
            options[4] = searchBox_;
        return options;
    }

protected:
    // The widget, made when there is none yet.
    Widget* MadeWidget()
    {
        if (!widget_) {
            widget_ = NewWidget();
            SetWidget(widget_);
        }
        return widget_.data();
    }
    // A new widget, told its screen when it takes one; a widget made in
    // another way is made by the screen's own override.
    virtual Widget* NewWidget()
    {
        if constexpr (std::is_constructible<Widget, System::ScreenFrame*>::value)
            return new Widget(this);
        else if constexpr (std::is_default_constructible<Widget>::value)
            return new Widget();
        else
            return nullptr;
    }

    QPointer<Widget> widget_;

private:
    int searchBox_;
};

} // namespace Directory
