/*
 * Shares the inner length of a row or column among the visible children by stretch policy, places
 * them, and answers the size questions a parent asks. ShareRow and ShareColumn do the sharing for
 * both placing and measuring. Inserting, removing or replacing a child and changing the spacing do
 * not place anything; DoLayout has to follow. A resize, a style change and the panel being shown
 * run it on their own. Records hold guarded pointers, so a child destroyed elsewhere leaves an
 * empty record, which counts as not visible.
 */
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include "gui/Basic/GraphicsActiveObject.h"
#include "System/GraphicsItems.h"

#include <QGraphicsScene>

namespace {

int ToInt(qreal value)
{
    // Cuts toward zero: 7.9 becomes 7 and -7.9 becomes -7.
    return int(value);
}

} // namespace

GraphicsPanelPrimitive::GraphicsPanelPrimitive(Qt::Orientation orientation, QGraphicsItem* parent,
                                               Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags), orientation_(orientation)
{
    ApplyTheme(this, false);
}

GraphicsPanelPrimitive::~GraphicsPanelPrimitive()
{
    // Active objects go back to their factory here, while they are still alive: the QGraphicsItem
    // destructor, which runs later, deletes the child items that remain.
    for (const Item& item : items_) {
        if (!item.child)
            continue;
        if (IGraphicsActiveObject* panel = dynamic_cast<IGraphicsActiveObject*>(item.child.data()))
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
    }
    items_.clear();
}

void GraphicsPanelPrimitive::SetSpacing(int spacing)
{
    spacing_ = spacing;
    update();
}

void GraphicsPanelPrimitive::InsertItem(int index, QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    if (!child)
        return;
    if (index < 0 || index > items_.size())
        index = items_.size();
    // The QObject parent and the item parent are separate in Qt. The item parent puts the child in
    // this panel's scene and coordinates, and Visible relies on it through isVisibleTo(this).
    child->setParent(this);
    child->setParentItem(this);
    Item item;
    item.child = child;
    item.stretch = stretch;
    items_.insert(index, item);
}

void GraphicsPanelPrimitive::SetItemAt(int index, QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    if (index < 0 || index >= items_.size()) {
        // The panel takes over the child even when the index is bad, so the caller must not use it
        // afterwards.
        System::DeleteGraphicsItem(child, false);
        return;
    }
    QGraphicsTarnWidget* old = items_[index].child;
    if (old && old->scene())
        old->scene()->removeItem(old);
    items_[index].child = child;
    items_[index].stretch = stretch;
    if (child) {
        child->setParent(this);
        child->setParentItem(this);
    }
    System::DeleteGraphicsItem(old, false);
}

void GraphicsPanelPrimitive::AddItem(QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    InsertItem(-1, child, stretch);
}

int GraphicsPanelPrimitive::IndexOf(QGraphicsTarnWidget* child) const
{
    if (!child)
        return -1;
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].child == child)
            return i;
    return -1;
}

void GraphicsPanelPrimitive::DeleteItem(QGraphicsTarnWidget* child)
{
    const int index = IndexOf(child);
    if (index < 0)
        return;
    // The record goes first, so code that runs during the deletion no longer finds the child here.
    items_.remove(index);
    System::DeleteGraphicsItem(child, false);
}

void GraphicsPanelPrimitive::Clear()
{
    // The panel is emptied before the deletions, which work from this copy. Its guarded pointers
    // turn null if deleting one child destroys another.
    const QVector<Item> items = items_;
    items_.clear();
    for (const Item& item : items)
        System::DeleteGraphicsItem(item.child, false);
    DoLayout();
}

QGraphicsTarnWidget* GraphicsPanelPrimitive::TakeItem(QGraphicsTarnWidget* child)
{
    const int index = IndexOf(child);
    if (index < 0)
        return nullptr;
    if (child->scene())
        child->scene()->removeItem(child);
    items_.remove(index);
    return child;
}

QGraphicsTarnWidget* GraphicsPanelPrimitive::ReplaceItem(QGraphicsTarnWidget* oldChild, QGraphicsTarnWidget* newChild,
                                                         StretchPolicy stretch)
{
    const int index = IndexOf(oldChild);
    if (index < 0) {
        // Null is returned only here, so a null result tells the caller that newChild was handed
        // over for deletion and must not be used.
        System::DeleteGraphicsItem(newChild, false);
        return nullptr;
    }
    if (oldChild->scene())
        oldChild->scene()->removeItem(oldChild);
    items_[index].child = newChild;
    items_[index].stretch = stretch;
    if (newChild) {
        newChild->setParent(this);
        newChild->setParentItem(this);
    }
    return oldChild;
}

QGraphicsTarnWidget* GraphicsPanelPrimitive::ItemAt(int index) const
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_[index].child;
}

void GraphicsPanelPrimitive::SetStateFlags(int flags)
{
    QGraphicsTarnWidget::SetStateFlags(flags);
    // Hidden children get the flags too, so they are up to date when shown; a nested panel passes
    // them on to its own children.
    for (const Item& item : items_)
        if (item.child)
            item.child->SetStateFlags(flags);
}

void GraphicsPanelPrimitive::SetStateFlag(int mask, bool on)
{
    QGraphicsTarnWidget::SetStateFlag(mask, on);
    for (const Item& item : items_)
        if (item.child)
            item.child->SetStateFlag(mask, on);
}

void GraphicsPanelPrimitive::ApplyStyle()
{
    QGraphicsTarnWidget::ApplyStyle();
    for (const Item& item : items_)
        if (item.child)
            ApplyTheme(item.child, false);
    DoLayout();
}

void GraphicsPanelPrimitive::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    DoLayout();
}

QVariant GraphicsPanelPrimitive::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // DoLayout does nothing while the panel is hidden, so a layout missed in that time is made up
    // here when it is shown.
    if (change == ItemVisibleHasChanged)
        DoLayout();
    return QGraphicsTarnWidget::itemChange(change, value);
}

int GraphicsPanelPrimitive::VisibleCount() const
{
    int n = 0;
    for (const Item& item : items_)
        n += Visible(item) ? 1 : 0;
    return n;
}

// Minimal children take what they need first, fixed ones then get an equal share, and preferred
// and expanding ones divide the rest; a last step settles what is missing or left over. With
// length 300, a minimal child of 60 and one child of each other policy, the fixed one gets 240 / 3
// = 80. The other two are asked for 80 each; if the preferred one answers 50 and the expanding one
// 80, the 30 left over make the expanding one 110.
QVector<QSizeF> GraphicsPanelPrimitive::ShareRow(int length) const
{
    QVector<QSizeF> sizes(items_.size(), QSizeF(0, 0));
    int W = length;
    int nF = 0, nP = 0, nE = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (!Visible(item))
            continue;
        switch (item.stretch) {
        case StretchMinimal: {
            // Asked with at least 1, because a text gives no valid answer for a smaller width. The
            // child may answer wider, and the larger of the two counts.
            const int w = ToInt(qMax<qreal>(item.child->effectiveSizeHint(Qt::MinimumSize).width(), 1.0));
            const QSizeF s = item.child->SizeForWidth(w);
            sizes[i] = QSizeF(qMax(w, qRound(s.width())), s.height());
            // This can go below zero; the shares then are not positive and the children of the
            // other policies stay at (0, 0).
            W = ToInt(W - sizes[i].width());
            break;
        }
        case StretchFixed:
            ++nF;
            break;
        case StretchPreferred:
            ++nP;
            break;
        case StretchExpanding:
            ++nE;
            break;
        }
    }
    if (nF > 0) {
        // Counts all the children still waiting, so fixed ones get no more than an even part.
        // Whole division: 100 over 3 gives 33, and the odd pixel stays in W.
        const int share = W / (nE + nP + nF);
        if (share > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                if (!Visible(items_[i]) || items_[i].stretch != StretchFixed)
                    continue;
                sizes[i] = QSizeF(share, items_[i].child->SizeForWidth(share).height());
                W -= share;
            }
        }
    }
    int U = 0;
    if (nP + nE > 0) {
        const int share = W / (nP + nE);
        if (share > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                const Item& item = items_[i];
                if (!Visible(item) || (item.stretch != StretchPreferred && item.stretch != StretchExpanding))
                    continue;
                sizes[i] = item.child->SizeForWidth(share);
                // A child may answer wider or narrower than its share, so its real width is
                // charged. U keeps the sum for the shrinking below.
                W = ToInt(W - sizes[i].width());
                U = ToInt(U + sizes[i].width());
            }
        }
    }
    if (W < 0 && nP + nE > 0 && U != 0) {
        for (int i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            if (!Visible(item) || (item.stretch != StretchPreferred && item.stretch != StretchExpanding))
                continue;
            const qreal width = sizes[i].width();
            // The overrun is taken back in proportion to width, at least one pixel each. Widths
            // 120 and 60 with W = -30 and U = 180 lose 20 and 10. Heights stay as answered for the
            // wider size.
            sizes[i].setWidth(width + ToInt(qMin(width * W / U, -1.0)));
        }
    } else if (nE > 0) {
        const int extra = W / nE;
        if (extra > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                const Item& item = items_[i];
                if (!Visible(item) || item.stretch != StretchExpanding)
                    continue;
                const int width = ToInt(extra + sizes[i].width());
                // The height is asked again, as a text may need fewer lines at the larger width.
                sizes[i] = QSizeF(width, item.child->SizeForWidth(width).height());
            }
        }
    }
    return sizes;
}

// Works like ShareRow, along the height. A width of 1 or more is the real column width, and
// children are asked how high they are at it; SizeForHeight passes 0 because no width is known
// yet, and children are then asked by height.
QVector<QSizeF> GraphicsPanelPrimitive::ShareColumn(int length, int width) const
{
    QVector<QSizeF> sizes(items_.size(), QSizeF(0, 0));
    if (length < 0)
        return sizes;
    int H = length;
    int nF = 0, nP = 0, nE = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (!Visible(item))
            continue;
        switch (item.stretch) {
        case StretchMinimal: {
            const int h = ToInt(qMax<qreal>(item.child->effectiveSizeHint(Qt::MinimumSize).height(), 1.0));
            const QSizeF s = width >= 1 ? item.child->SizeForWidth(width) : item.child->SizeForHeight(h);
            sizes[i] = QSizeF(s.width(), qMax(h, qRound(s.height())));
            H = ToInt(H - sizes[i].height());
            break;
        }
        case StretchFixed:
            ++nF;
            break;
        case StretchPreferred:
            ++nP;
            break;
        case StretchExpanding:
            ++nE;
            break;
        }
    }
    if (nF > 0) {
        const int share = H / (nE + nP + nF);
        if (share > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                if (!Visible(items_[i]) || items_[i].stretch != StretchFixed)
                    continue;
                sizes[i] = QSizeF(items_[i].child->SizeForHeight(share).width(), share);
                H -= share;
            }
        }
    }
    int U = 0;
    if (nP + nE > 0) {
        const int share = H / (nP + nE);
        if (share > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                const Item& item = items_[i];
                if (!Visible(item) || (item.stretch != StretchPreferred && item.stretch != StretchExpanding))
                    continue;
                // With a known width the share only decides whether there is room at all; the
                // child's height follows from the width.
                sizes[i] = width >= 1 ? item.child->SizeForWidth(width) : item.child->SizeForHeight(share);
                H = ToInt(H - sizes[i].height());
                U = ToInt(U + sizes[i].height());
            }
        }
    }
    if (H < 0 && nP + nE > 0 && U != 0) {
        for (int i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            if (!Visible(item) || (item.stretch != StretchPreferred && item.stretch != StretchExpanding))
                continue;
            const qreal height = sizes[i].height();
            sizes[i].setHeight(height + ToInt(qMin(height * H / U, -1.0)));
        }
    } else if (nE > 0) {
        const int extra = H / nE;
        if (extra > 0) {
            for (int i = 0; i < items_.size(); ++i) {
                const Item& item = items_[i];
                if (!Visible(item) || item.stretch != StretchExpanding)
                    continue;
                const int height = ToInt(extra + sizes[i].height());
                // The width matters only to SizeForHeight; DoLayout gives the visible children of
                // a column the full inner width.
                sizes[i] = QSizeF(item.child->SizeForHeight(height).width(), height);
            }
        }
    }
    return sizes;
}

void GraphicsPanelPrimitive::DoLayout()
{
    if (items_.isEmpty() || !isVisible())
        return;
    const QMargins& m = Margins();
    const int IW = ToInt(size().width() - m.left() - m.right());
    const int IH = ToInt(size().height() - m.top() - m.bottom());
    const int V = VisibleCount();
    const int gaps = items_.size() > 1 ? (V - 1) * spacing_ : 0;
    if (orientation_ == Qt::Horizontal) {
        const QVector<QSizeF> sizes = ShareRow(IW - qMax(gaps, 0));
        int x = m.left();
        bool first = true;
        for (int i = 0; i < items_.size(); ++i) {
            if (!Visible(items_[i]))
                continue;
            if (!first)
                x += spacing_;
            first = false;
            const int w = ToInt(sizes[i].width());
            // Children of a row get the full inner height, whatever height they answered.
            items_[i].child->setGeometry(QRectF(x, m.top(), w, IH));
            x += w;
        }
    } else if (orientation_ == Qt::Vertical) {
        const QVector<QSizeF> sizes = ShareColumn(IH - qMax(gaps, 0), IW);
        int total = 0;
        for (int i = 0; i < items_.size(); ++i)
            if (Visible(items_[i]))
                total = ToInt(total + sizes[i].height());
        total += qMax(gaps, 0);
        int y = m.top();
        // A short column is centred: inner height 100 and total 70 start it 15 below the margin. A
        // longer one starts at the margin and runs past the end; a row always starts at the left
        // margin.
        if (total < IH)
            y += (IH - total) / 2;
        bool first = true;
        for (int i = 0; i < items_.size(); ++i) {
            if (!Visible(items_[i]))
                continue;
            if (!first)
                y += spacing_;
            first = false;
            const int h = ToInt(sizes[i].height());
            items_[i].child->setGeometry(QRectF(m.left(), y, IW, h));
            y += h;
        }
    }
    // Comes after the children have their new geometry, so panels further down start from their
    // new size.
    if (deepLayout_) {
        for (QGraphicsItem* child : childItems())
            LayoutDescendants(child);
    }
    update();
}

void GraphicsPanelPrimitive::LayoutDescendants(QGraphicsItem* item)
{
    QGraphicsObject* object = item->toGraphicsObject();
    if (GraphicsPanelPrimitive* panel = qobject_cast<GraphicsPanelPrimitive*>(object)) {
        // A deep panel visits its own descendants in DoLayout, so walking them here too would
        // repeat the work.
        if (!panel->IsDeepLayout()) {
            for (QGraphicsItem* child : panel->childItems())
                LayoutDescendants(child);
        }
        panel->DoLayout();
        return;
    }
    for (QGraphicsItem* child : item->childItems())
        LayoutDescendants(child);
}

QSizeF GraphicsPanelPrimitive::SizeForWidth(int width)
{
    const QMargins& m = Margins();
    const QSizeF minimum = minimumSize();
    // A width below the minimum is measured at the minimum, since the answer is never smaller:
    // width 50 with a minimum of 80 and margins of 10 on each side leaves 60 for the children.
    const int w = ToInt(qMax<qreal>(width, minimum.width()));
    int inner = w - m.left() - m.right();
    const int V = VisibleCount();
    qreal contentW = 0, contentH = 0;
    if (orientation_ == Qt::Vertical) {
        int height = 0;
        int widest = 0;
        for (const Item& item : items_) {
            if (!Visible(item))
                continue;
            const QSizeF s = item.child->SizeForWidth(inner);
            height = ToInt(height + s.height());
            widest = qMax(widest, ToInt(s.width()));
        }
        if (items_.size() > 1 && V > 1)
            height += (V - 1) * spacing_;
        contentW = widest;
        contentH = height;
    } else {
        if (items_.size() > 1 && V > 1)
            inner -= (V - 1) * spacing_;
        inner = qMax(inner, 0);
        const QVector<QSizeF> sizes = ShareRow(inner);
        int sum = 0;
        int tallest = 0;
        for (int i = 0; i < items_.size(); ++i) {
            if (!Visible(items_[i]))
                continue;
            sum = ToInt(sum + sizes[i].width());
            tallest = qMax(tallest, ToInt(sizes[i].height()));
        }
        if (items_.size() > 1 && V > 1)
            sum += (V - 1) * spacing_;
        contentW = sum;
        contentH = tallest;
    }
    return QSizeF(qMax<qreal>(m.left() + m.right() + contentW, minimum.width()),
                  qMax<qreal>(m.top() + m.bottom() + contentH, minimum.height()));
}

QSizeF GraphicsPanelPrimitive::SizeForHeight(int height)
{
    const QMargins& m = Margins();
    const QSizeF minimum = minimumSize();
    const int h = ToInt(qMax<qreal>(height, minimum.height()));
    int inner = h - m.top() - m.bottom();
    const int V = VisibleCount();
    qreal contentW = 0, contentH = 0;
    if (orientation_ == Qt::Vertical) {
        if (items_.size() > 1 && V > 1)
            inner -= (V - 1) * spacing_;
        inner = qMax(inner, 0);
        const QVector<QSizeF> sizes = ShareColumn(inner, 0);
        int sum = 0;
        int widest = 0;
        for (int i = 0; i < items_.size(); ++i) {
            if (!Visible(items_[i]))
                continue;
            sum = ToInt(sum + sizes[i].height());
            widest = qMax(widest, ToInt(sizes[i].width()));
        }
        if (items_.size() > 1 && V > 1)
            sum += (V - 1) * spacing_;
        contentW = widest;
        contentH = sum;
    } else {
        int sum = 0;
        int tallest = 0;
        for (const Item& item : items_) {
            if (!Visible(item))
                continue;
            const QSizeF s = item.child->SizeForHeight(inner);
            // With margins of 5 and 5 and height 40 the children are offered 30. If one answers
            // 50, the whole row is measured again for 60, so that the others are asked for the
            // same 50. While recursing_ is set, the second pass accepts any height.
            if (s.height() > inner && !recursing_) {
                // Asked again, once, for the height that child needs.
                recursing_ = true;
                const QSizeF answer = SizeForHeight(ToInt(m.top() + m.bottom() + s.height()));
                recursing_ = false;
                return answer;
            }
            sum = ToInt(sum + s.width());
            tallest = qMax(tallest, ToInt(s.height()));
        }
        if (items_.size() > 1 && V > 1)
            sum += (V - 1) * spacing_;
        contentW = sum;
        contentH = tallest;
    }
    return QSizeF(qMax<qreal>(m.left() + m.right() + contentW, minimum.width()),
                  qMax<qreal>(m.top() + m.bottom() + contentH, minimum.height()));
}

GraphicsPlaceHolderPrimitive::GraphicsPlaceHolderPrimitive(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags)
{
    ApplyTheme(this, false);
    SetMargins(QMargins(0, 0, 0, 0));
    // The item only takes up room; Qt does not call paint for it.
    setFlags(ItemHasNoContents);
}
