#pragma once
// The container of the widget set: children in one row or one column with a
// fixed spacing inside the margins, sized by their stretch policies through
// SizeForWidth / SizeForHeight. Panels nest: a panel answers the same size
// questions for its own parent.
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QPointer>
#include <QVector>

class GraphicsPanelPrimitive : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(int spacing READ Spacing WRITE SetSpacing)

public:
    enum StretchPolicy { StretchMinimal = 0, StretchFixed = 1, StretchPreferred = 2, StretchExpanding = 3 };
    Q_ENUM(StretchPolicy)

    explicit GraphicsPanelPrimitive(Qt::Orientation orientation, QGraphicsItem* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~GraphicsPanelPrimitive() override;

    virtual int Orientation() const { return orientation_; }
    virtual int Spacing() const { return spacing_; }
    virtual void SetSpacing(int spacing);
    virtual bool IsDeepLayout() const { return deepLayout_; }
    virtual void SetDeepLayout(bool deep) { deepLayout_ = deep; }
    // An index below 0 or past the end appends. No layout.
    virtual void InsertItem(int index, QGraphicsTarnWidget* child, StretchPolicy stretch);
    virtual void SetItemAt(int index, QGraphicsTarnWidget* child, StretchPolicy stretch);
    virtual void AddItem(QGraphicsTarnWidget* child, StretchPolicy stretch);
    virtual int IndexOf(QGraphicsTarnWidget* child) const;
    virtual void DeleteItem(QGraphicsTarnWidget* child);
    virtual void Clear();
    virtual void DoLayout();
    // The caller owns the returned child.
    virtual QGraphicsTarnWidget* TakeItem(QGraphicsTarnWidget* child);
    virtual QGraphicsTarnWidget* ReplaceItem(QGraphicsTarnWidget* oldChild, QGraphicsTarnWidget* newChild,
                                             StretchPolicy stretch);

    QGraphicsTarnWidget* ItemAt(int index) const;
    int Count() const { return items_.size(); }

    void SetStateFlags(int flags) override;
    void SetStateFlag(int mask, bool on) override;
    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    void ApplyStyle() override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    struct Item {
        QPointer<QGraphicsTarnWidget> child;
        StretchPolicy stretch = StretchPreferred;
    };

    // Shown unless hidden itself: a panel measures the same while an ancestor
    // is hidden.
    bool Visible(const Item& item) const { return item.child && item.child->isVisibleTo(this); }
    int VisibleCount() const;
    // One size per record; hidden children get (0, 0).
    QVector<QSizeF> ShareRow(int length) const;
    QVector<QSizeF> ShareColumn(int length, int width) const;
    static void LayoutDescendants(QGraphicsItem* item);

    QVector<Item> items_;
    bool deepLayout_ = false;
    // The height question is asked again at most once.
    bool recursing_ = false;
    int spacing_ = 8;
    Qt::Orientation orientation_;
};

// An empty widget of a settable size that reserves space in a panel.
class GraphicsPlaceHolderPrimitive : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QSizeF spaceSize READ SpaceSize WRITE SetSpaceSize)

public:
    explicit GraphicsPlaceHolderPrimitive(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    QSizeF SpaceSize() const { return spaceSize_; }
    void SetSpaceSize(const QSizeF& size) { spaceSize_ = size; }
    QSizeF SizeForWidth(int) override { return spaceSize_; }
    QSizeF SizeForHeight(int) override { return spaceSize_; }

private:
    QSizeF spaceSize_ = QSizeF(0, 0);
};
