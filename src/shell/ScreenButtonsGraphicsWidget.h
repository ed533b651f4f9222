#pragma once
// The grid of large picture buttons of the menu screens: one Button per
// entry (a button component registered under the menu's name), arranged by
// ButtonsGrid; when the grid moves or changes size the buttons glide to
// their new places unless animation is suppressed.
#include "System/ScreenInterfaces.h"
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "shell/ButtonsGrid.h"

#include <QPointer>
#include <QSize>

class QParallelAnimationGroup;

namespace Shell {

class ScreenButtonsGraphicsWidget : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QSize buttonSize READ ButtonSize WRITE SetButtonSize)
    Q_PROPERTY(int buttonSpace READ ButtonSpace WRITE SetButtonSpace)

public:
    // One entry of the grid: its picture (named by the theme under the
    // entry's style key) and its caption; a click runs the entry.
    class Button : public GraphicsPanelPrimitive {
    public:
        enum { Type = UserType + 3 };
        Button(QGraphicsItem* parent, int index, const System::ISimpleButtonPtr& button);
        int type() const override { return Type; }
        int Index() const { return index_; }
        System::ISimpleButtonPtr SimpleButton() const { return button_; }

    protected:
        // A press is taken, so that the release that runs the entry comes here.
        void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
        void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    private:
        int index_;
        System::ISimpleButtonPtr button_;
    };

    explicit ScreenButtonsGraphicsWidget(QGraphicsItem* parent = nullptr);
    ~ScreenButtonsGraphicsWidget() override;

    QSize ButtonSize() const { return buttonSize_; }
    void SetButtonSize(const QSize& size);
    int ButtonSpace() const { return buttonSpace_; }
    void SetButtonSpace(int space);

    void SetButtonCount(int count);
    void SetAnimationSuppressed(bool suppressed) { suppressed_ = suppressed; }
    bool IsAnimationSuppressed() const { return suppressed_; }
    int FocusedIndex() const;
    void SetFocusedIndex(int index);

    void ComputeGrid();
    QRectF ButtonRect(int index) const { return grid_.ButtonRect(index); }
    const ButtonsGrid& Grid() const { return grid_; }
    // Places the buttons at once.
    void Relayout();
    // Moves the buttons to their places in duration ms (below 1: the screen
    // manager's period); answers the group, or null when the buttons were
    // placed at once. With deferStart the caller starts the group.
    QParallelAnimationGroup* AnimateLayout(int duration, bool deferStart);

protected:
    void moveEvent(QGraphicsSceneMoveEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void StopRunning();

    QSize buttonSize_ = QSize(50, 50);
    int buttonSpace_ = 10;
    ButtonsGrid grid_;
    bool suppressed_ = true;
    QPointer<QParallelAnimationGroup> running_;
};

} // namespace Shell
