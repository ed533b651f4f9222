/*
 * Turns a key event into one navigation command through ordered tests, where the first match wins:
 * the menu keys in input state 2, then fixed key codes, then digits and letters. The last group is
 * reached only when no line edit in the scene has focus. TranslateKeyEvent runs the same
 * translation and then filters out repeats.
 */
#include "System/KeyCommands.h"

#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLineEdit>

namespace System {

namespace {

int FromKeyCode(int key)
{
    switch (key) {
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Right: return KeyRight;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Down: return KeyDown;
    case Qt::Key_Escape:
    case Qt::Key_Close:
    case Qt::Key_F1:
    case Qt::Key_Context1: return KeyBack;
    case Qt::Key_F2:
    case Qt::Key_Context2: return KeySecondSoft;
    case Qt::Key_TopMenu: return KeyMenu;
    case Qt::Key_F3: return KeyHome;
    case Qt::Key_F4:
    case Qt::Key_Search: return KeySearch;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space: return KeySelect;
    default: return KeyNone;
    }
}

bool LineEditHasFocus(const IScreenManager* manager)
{
    if (!manager)
        return false;
    QGraphicsScene* scene = manager->GetScene();
    if (!scene)
        return false;
    QGraphicsItem* item = scene->focusItem();
    // The isWidget() test is what makes the static_cast below valid; a plain QGraphicsItem is no
    // QObject, so qobject_cast cannot start from it.
    if (!item || !item->isWidget())
        return false;
    QGraphicsProxyWidget* proxy = qobject_cast<QGraphicsProxyWidget*>(static_cast<QGraphicsWidget*>(item));
    return proxy && qobject_cast<QLineEdit*>(proxy->widget()) != nullptr;
}

} // namespace

int TranslateKey(const QKeyEvent* event)
{
    if (!event)
        return KeyNone;
    const int key = event->key();
    // Without a screen manager the keys still translate; the input state and
    // the focused line edit are then unknown.
    const boost::shared_ptr<IScreenManager> manager = NVComponentBase::Resolve<IScreenManager>();
    // Must precede FromKeyCode, which would turn Key_TopMenu into KeyMenu.
    if (manager && manager->GetInputState() == 2 && (key == Qt::Key_Menu || key == Qt::Key_TopMenu))
        return KeyBack;
    // KeyNone is 0, so an unmapped key falls through to the tests below.
    if (const int command = FromKeyCode(key))
        return command;
    if (key == Qt::Key_Menu)
        return KeyMenu;
    if (LineEditHasFocus(manager.get()))
        return KeyNone;
    switch (key) {
    case Qt::Key_1: return KeySearch;
    case Qt::Key_3: return KeyHome;
    case Qt::Key_7: return KeyPrevious;
    case Qt::Key_9: return KeyNext;
    default: break;
    }
    const QString text = event->text().toLower();
    if (text.size() != 1)
        return KeyNone;
    const QChar c = text.at(0);
    // 0x043C shares its physical key with Latin v on the Russian layout, so the command survives a
    // layout switch.
    if (c == QLatin1Char('v') || c == QChar(0x043C))
        return KeyPrevious;
    if (c == QLatin1Char('n') || c == QChar(0x0442))
        return KeyNext;
    if (c == QLatin1Char('r') || c == QChar(0x043A))
        return KeySearch;
    if (c == QChar(0x043D))
        return KeyHome;
    return KeyNone;
}

int TranslateKeyEvent(const QKeyEvent* event)
{
    const int command = TranslateKey(event);
    // Relies on the enum's numbering: a held Key_9 gives 11 once, then 0, while a held left arrow
    // (1) lies below KeyBack (7) and keeps repeating.
    if (event && event->isAutoRepeat() && command >= KeyBack && command <= KeySelect)
        return KeyNone;
    return command;
}

} // namespace System
