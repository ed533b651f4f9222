#pragma once
// The map screen's keypad commands: the zoom keys (Latin and Cyrillic
// letters of the same keys), panning that speeds up while a direction key
// is held, and the action key, whose short press identifies and whose long
// press opens the point context menu.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class QKeyEvent;

namespace Cartography {

// Commands of the map screen's keys.
enum MapKeyCommand {
    CommandPanLeft = 1,
    CommandPanRight = 2,
    CommandPanUp = 3,
    CommandPanDown = 4,
    CommandAction = 14,
    CommandZoomIn = 15,
    CommandZoomOut = 16,
};

// The zoom command of a key (Qt key code and its text), or 0.
int ZoomKeyCommand(int key, const QString& text);
// The screen base's command when it has one, else the zoom command.
int MapKeyCommandFor(int baseCommand, QKeyEvent* event);

// The step of a held direction key: the base step, growing along the
// InQuint curve to six times the base over 5000 ms of holding. Times come
// from the toolkit clock.
class PanAccelerator {
public:
    static const int kRampMs = 5000;
    explicit PanAccelerator(int baseStep = 0) : base_(baseStep) {}
    void SetBaseStep(int step) { base_ = step; }
    int BaseStep() const { return base_; }
    // The step for a press; a press that is not an auto-repeat starts the
    // hold again.
    int Step(bool autoRepeat);
    // The step after held milliseconds.
    static int StepAfter(int baseStep, qint64 heldMs);

private:
    int base_;
    qint64 start_ = 0;
};

// The action key: a press starts the long-press wait on the key's own
// timer; the release stops it, so a press, a release and another press
// within the delay never open the menu early.
class ActionKeyWatcher : public QObject {
    Q_OBJECT
public:
    static const int kLongPressMs = 1000;
    explicit ActionKeyWatcher(QObject* parent = nullptr);

    // False for an auto-repeated press (nothing starts).
    bool Press(bool autoRepeat);
    // True when a press was pending (a short press).
    bool Release();
    bool IsPending() const { return pending_; }
    void SetDelay(int ms) { timer_.setInterval(ms); }
    const QTimer& Timer() const { return timer_; }

signals:
    // The key was held for the whole delay.
    void SignalLongPress();

private slots:
    void OnTimeout();

private:
    QTimer timer_;
    bool pending_ = false;
};

} // namespace Cartography
