#pragma once
// Spin controls: a row of options that the user slides with the finger,
// steps with the arrow buttons or with the keys. The stepped list gives
// every option `factor` percent of its length, keeps the selected option in
// its middle, reports the option whose start has passed the middle as its
// selection, and snaps back to the start of that option whenever a gesture
// or a fling ends.
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"

class SteppedListWidget;

// The row that wraps one option and gives it its share of the length.
class SteppedListWidgetItem : public QGraphicsTarnWidget {
public:
    SteppedListWidgetItem(SteppedListWidget* list, QGraphicsWidget* widget);

    QGraphicsWidget* Widget() const { return widget_; }
    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    // The wrapped option's own size answers.
    QSizeF WidgetSizeForWidth(int width) const;
    QSizeF WidgetSizeForHeight(int height) const;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    SteppedListWidget* list_;
    QGraphicsWidget* widget_;
};

class SteppedListWidget : public GraphicsListWidget {
    Q_OBJECT
    Q_PROPERTY(int factor READ Factor WRITE SetFactor)

public:
    SteppedListWidget(QGraphicsItem* parent, Qt::Orientation orientation);

    int Factor() const { return factor_; }
    // At least 1; takes effect at the next layout.
    void SetFactor(int factor);
    // The list's length along its axis.
    qreal Length() const;
    // The length of one option.
    qreal StepLength() const { return Factor() / 100.0 * Length(); }
    int OffsetOfIndex(int index) const;
    // Speed 0: the default duration.
    void ScrollToIndex(int index, bool animated, int speed);
    // -1 without options, else the option under the selection place.
    int SelectedIndex() const;
    void SetSelectedIndex(int index, bool animated);

    qreal MaximumOffset() const override;
    void SetSpacing(qreal spacing) override;
    // The list works its margins out itself.
    void SetMargins(const QMargins&) override {}
    // The option is wrapped in a row of the list.
    int InsertItem(int index, QGraphicsWidget* row, int flags = 0) override;

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;

Q_SIGNALS:
    void selectionChanged(int index);

protected Q_SLOTS:
    void OnOffsetChanged();
    void OnKineticMovementFinished();
    void OnMaximumOffsetChanged();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;

private:
    int BoundedIndex(int index) const;
    void Snap();
    void UpdateStopVelocity();
    // The extent of the widest option along and across the axis.
    QSizeF LargestOption() const;

    int factor_ = 100;
    int selected_ = 0;
};

// An arrow button of a spin control: one picture, named by the theme.
class SpinButton : public GraphicsAdvButtonPrimitive {
public:
    explicit SpinButton(QGraphicsItem* parent = nullptr);
};

class QSpinControl : public GraphicsPanelPrimitive {
    Q_OBJECT
    Q_PROPERTY(bool haveMoveButtons READ HaveMoveButtons WRITE SetHaveMoveButtons)

public:
    QSpinControl(QGraphicsItem* parent, Qt::Orientation orientation);

    void AddOption(QGraphicsWidget* widget);
    int SelectedIndex() const;
    void SetSelectedIndex(int index, bool animated);
    SteppedListWidget* List() const { return list_; }
    SpinButton* LeftButton() const { return left_; }
    SpinButton* RightButton() const { return right_; }

    bool HaveMoveButtons() const { return haveMoveButtons_; }
    // Read at construction only.
    void SetHaveMoveButtons(bool on) { haveMoveButtons_ = on; }

Q_SIGNALS:
    void optionChanged(int index);

private Q_SLOTS:
    void MoveLeft();
    void MoveRight();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SteppedListWidget* list_ = nullptr;
    SpinButton* left_ = nullptr;
    SpinButton* right_ = nullptr;
    bool haveMoveButtons_ = false;
};

class QHSpinControl : public QSpinControl {
    Q_OBJECT

public:
    explicit QHSpinControl(QGraphicsItem* parent = nullptr) : QSpinControl(parent, Qt::Horizontal) {}
};
