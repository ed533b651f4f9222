#pragma once
// Widgets that move the key focus among their own children themselves
// (lists). The scene offers them a navigation before it searches for a
// target on its own.
#include <QRectF>

#include <functional>

class QGraphicsItem;

class ICustomFocus {
public:
    // Directions: 1 left, 2 up, 3 right, 4 down.
    enum Direction { Left = 1, Up = 2, Right = 3, Down = 4 };

    // The scene's search for the next focus target inside root, in a
    // direction, from a rectangle (scene coordinates); null when none.
    typedef std::function<QGraphicsItem*(QGraphicsItem* root, int direction, const QRectF& from)> Finder;

    struct Request {
        Finder finder; // empty: the widget's own order
        int direction = 0;
        QGraphicsItem* current = nullptr;
    };
    struct Result {
        // The item to focus (may be the current one).
        QGraphicsItem* item = nullptr;
        // The rectangle to bring into view (the widget's own coordinates),
        // handed to EnsureVisible.
        QRectF rect;
    };

    virtual ~ICustomFocus() = default;
    // False when the focus leaves the widget.
    virtual bool NextFocus(const Request& request, Result& result) = 0;
    // Scrolls so that rect (own coordinates) is in view.
    virtual bool EnsureVisible(const QRectF& rect) = 0;
};
