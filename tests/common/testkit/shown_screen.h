#pragma once
// A screen's widget shown alone in a plain window of the given size, without
// frame or scroll bars, and the screen told it is shown, as the main window
// shows a screen: the fixture of the map screen's window tests.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>

#include "System/ScreenInterfaces.h"

namespace testkit {

inline void ShowScreen(QGraphicsView& window, QGraphicsScene& scene, System::IScreenFrame& screen,
                       QGraphicsWidget* widget, int width, int height)
{
    window.setScene(&scene);
    window.setFrameStyle(0);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.resize(width, height);
    scene.setSceneRect(0, 0, width, height);
    scene.addItem(widget);
    widget->setPos(0, 0);
    widget->resize(width, height);
    window.show();
    screen.SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    screen.SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    widget->setPos(0, 0);
}

} // namespace testkit
