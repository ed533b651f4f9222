/*
 * Shows, hides and queries the on-screen keyboard through Qt's input method, behind one
 * replaceable object.
 */
#include "core/InputPanel.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace Core {
namespace {

std::shared_ptr<InputPanel>& Current()
{
    static std::shared_ptr<InputPanel> current = std::make_shared<InputPanel>();
    return current;
}

QInputMethod* Method()
{
    // An input method needs a QGuiApplication; in a console program or before the application
    // exists, the result is null and the panel calls do nothing.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::inputMethod() : nullptr;
}

} // namespace

bool InputPanel::QueryVisible(bool& visible)
{
    QInputMethod* method = Method();
    if (!method)
        return false;
    visible = method->isVisible();
    return true;
}

void InputPanel::Show()
{
    if (QInputMethod* method = Method())
        method->show();
}

void InputPanel::Hide()
{
    if (QInputMethod* method = Method())
        method->hide();
}

InputPanel& InputPanel::Get()
{
    return *Current();
}

void InputPanel::Replace(std::shared_ptr<InputPanel> panel)
{
    // Lets go of the previous panel, so a reference kept from Get may no longer be valid.
    Current() = panel ? std::move(panel) : std::make_shared<InputPanel>();
}

} // namespace Core
