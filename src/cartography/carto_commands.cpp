/*
 * Turns key events into map commands, pan steps and long-press signals. Zoom keys are matched by
 * key code first and by typed text second, and only when the screen base gave no command. The pan
 * step and the long-press wait both depend on when a press that is not an auto-repeat came, so
 * callers must pass that flag on correctly.
 */
#include "cartography/carto_commands.h"

#include "gui/Basic/ToolkitClock.h"

#include <QEasingCurve>
#include <QKeyEvent>

namespace Cartography {

int ZoomKeyCommand(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_E:
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_I:
    case Qt::Key_U:
        return CommandZoomIn;
    case Qt::Key_NumberSign:
    case Qt::Key_Minus:
    case Qt::Key_J:
    case Qt::Key_K:
        return CommandZoomOut;
    default:
        break;
    }
    // A Cyrillic layout gives other key codes, so the typed letter decides here; lowercasing makes
    // Shift and Caps Lock irrelevant.
    const QString lower = text.toLower();
    if (lower == QLatin1String("i") || lower == QLatin1String("u") || lower == QStringLiteral("г") ||
        lower == QStringLiteral("у") || lower == QStringLiteral("ш"))
        return CommandZoomIn;
    if (lower == QLatin1String("k") || lower == QLatin1String("j") || lower == QStringLiteral("о") ||
        lower == QStringLiteral("л"))
        return CommandZoomOut;
    return 0;
}

int MapKeyCommandFor(int baseCommand, QKeyEvent* event)
{
    if (baseCommand != 0)
        return baseCommand;
    if (!event)
        return 0;
    return ZoomKeyCommand(event->key(), event->text());
}

int PanAccelerator::StepAfter(int baseStep, qint64 heldMs)
{
    if (heldMs < 0)
        heldMs = 0;
    if (heldMs > kRampMs)
        heldMs = kRampMs;
    static const QEasingCurve curve(QEasingCurve::InQuint);
    // The factor 0.0002 is 1 / 5000, so the clamped time becomes a progress of 0 to 1. With a base
    // of 10, 2500 ms gives 0.5^5 = 0.03125 and a step of 11 (11.56 cut down); 5000 ms gives 60.
    const float f = float(curve.valueForProgress(double(heldMs) * 0.0002));
    const float b = float(baseStep);
    return int(b + 5.0f * b * f);
}

int PanAccelerator::Step(bool autoRepeat)
{
    const qint64 now = ToolkitClock::Now();
    if (!autoRepeat)
        start_ = now;
    return StepAfter(base_, now - start_);
}

ActionKeyWatcher::ActionKeyWatcher(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kLongPressMs);
    connect(&timer_, SIGNAL(timeout()), this, SLOT(OnTimeout()));
}

bool ActionKeyWatcher::Press(bool autoRepeat)
{
    if (autoRepeat)
        return false;
    pending_ = true;
    timer_.start();
    return true;
}

bool ActionKeyWatcher::Release()
{
    // After a long press has fired, pending_ is already false, so the release that follows returns
    // false and one press never counts as both short and long.
    timer_.stop();
    const bool wasPending = pending_;
    pending_ = false;
    return wasPending;
}

void ActionKeyWatcher::OnTimeout()
{
    if (!pending_)
        return;
    pending_ = false;
    emit SignalLongPress();
}

} // namespace Cartography
