/*
 * Builds one mouse event at a scene position, delivers it synchronously and tells whether it was
 * accepted.
 */
#pragma once
// Synthetic mouse events sent through a graphics scene.
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

namespace GuiTest {

inline bool SendMouse(QGraphicsScene& scene, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setButtonDownScenePos(button, at);
    event.setButtonDownScreenPos(button, at.toPoint());
    event.setButton(button);
    // A release names the button that changed but no longer lists it as held.
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    // Qt events start out accepted, so without this the result would be true even when nothing
    // took the event.
    event.setAccepted(false);
    QApplication::sendEvent(&scene, &event);
    return event.isAccepted();
}

inline void ClickAt(QGraphicsScene& scene, QPointF at)
{
    SendMouse(scene, QEvent::GraphicsSceneMousePress, at);
    SendMouse(scene, QEvent::GraphicsSceneMouseRelease, at);
}

} // namespace GuiTest
