#pragma once
// The scrolling list of the program: a scroll area whose content widget is
// an item panel that parents the rows. Rows are any graphics widgets, most
// of them pooled panels of active objects. The list lays its rows out
// itself, one after another along its orientation, lazily: a change marks
// rows dirty and posts one layout request to the item panel; the layout runs
// when the request arrives. Bulk mode postpones even attaching new rows
// until it ends. The list paints an empty text when it has no rows, keeps
// its rows' group decorations (first / last of a framed run) up to date and
// moves the key focus between rows.
#include "gui/Basic/ICustomFocus.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Scrolling/GraphicsScrollArea.h"

#include <QList>
#include <QPointer>
#include <QSet>

class GraphicsListBaseWidget : public GraphicsScrollArea, public ICustomFocus {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(QString emptyText READ EmptyText WRITE SetEmptyText)
    Q_PROPERTY(int emptyTextAlign READ EmptyTextAlign WRITE SetEmptyTextAlign)

public:
    // Where rows wait until the layout places them.
    static const int ParkingPosition = 65532;
    // InsertItem flag: the row ignores the item panel's margins.
    enum { FlagNoMargins = 0x1 };

    // itemPanel: the content widget that parents the rows; null makes one.
    GraphicsListBaseWidget(QGraphicsItem* parent, Qt::Orientation orientation,
                           GraphicsPanelPrimitive* itemPanel = nullptr);
    ~GraphicsListBaseWidget() override;

    virtual void SetSpacing(qreal spacing);
    virtual qreal Spacing() const { return spacing_; }
    virtual QString EmptyText() const { return emptyText_; }
    virtual void SetEmptyText(const QString& text);
    virtual int EmptyTextAlign() const { return emptyTextAlign_; }
    virtual void SetEmptyTextAlign(int align);
    virtual void AddItem(QGraphicsWidget* row, int flags = 0);
    virtual void AddItems(const QList<QGraphicsWidget*>& rows, int flags = 0);
    // A negative index appends. Returns the index.
    virtual int InsertItem(int index, QGraphicsWidget* row, int flags = 0);
    virtual void RemoveItem(QGraphicsWidget* row);
    // The row is neither hidden nor deleted: it belongs to the caller.
    virtual bool RemoveItemAt(int index);
    virtual void MoveItemToEnd(QGraphicsWidget* row);
    // Pooled panels go back to their factories, other rows are disposed of.
    virtual void Clear();
    virtual int Count() const { return rows_.size(); }
    virtual void RelayoutAll();
    virtual void MarkDirty(QGraphicsWidget* row);
    // Lays out now, outside bulk mode for the call; flush first attaches the
    // rows added in bulk mode.
    virtual void ForceLayout(bool flush);
    virtual void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows);
    virtual void AfterLayout() {}
    // Called before the bulk mode changes.
    virtual void EventBulkModeChanging(bool entering) { (void)entering; }

    QGraphicsWidget* ItemAt(int index) const;
    int IndexOf(QGraphicsWidget* row) const { return rows_.indexOf(row); }
    const QList<QGraphicsWidget*>& Items() const { return rows_; }
    GraphicsPanelPrimitive* ItemPanel() const { return itemPanel_; }
    // The laid-out extent of all rows.
    QSizeF ContentSize();
    void SetBulkMode(bool on);
    bool BulkMode() const { return bulk_; }
    int BulkAddedCount() const { return bulkAdded_; }
    void RefreshDecorations();
    bool Option() const { return option_; }
    void SetOption(bool option) { option_ = option; }
    // Layouts run so far (each handles every pending change at once).
    int LayoutCount() const { return layouts_; }

    const QMargins& Margins() const override;
    void SetMargins(const QMargins& margins) override;

    bool NextFocus(const Request& request, Result& result) override;
    bool EnsureVisible(const QRectF& rect) override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

public Q_SLOTS:
    void OnChildVisibleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

    void PostLayoutRequest();
    void Attach(QGraphicsWidget* row);
    // Attaches the rows added in bulk mode.
    void AttachPending();
    void DoLayout();

private:
    bool Vertical() const { return orientation_ == Qt::Vertical; }
    QRectF VisibleRect() const { return QRectF(QPointF(0, 0), size()); }
    QRectF RowRect(QGraphicsItem* row) const;

    int spacing_ = 0;
    Qt::Orientation orientation_;
    GraphicsPanelPrimitive* itemPanel_ = nullptr;
    int emptyTextAlign_ = 0x1024;
    QString emptyText_;
    bool option_ = false;
    QList<QGraphicsWidget*> rows_;
    QSet<QGraphicsWidget*> marginFree_;
    QSet<QGraphicsWidget*> dirty_;
    int firstDirty_ = -1;
    bool bulk_ = false;
    int bulkAdded_ = 0;
    QList<QPointer<QGraphicsWidget>> pending_;
    bool removed_ = false;
    int layouts_ = 0;
    qreal laidOutWidth_ = -1;
};

class GraphicsListWidget : public GraphicsListBaseWidget {
    Q_OBJECT
public:
    GraphicsListWidget(QGraphicsItem* parent, Qt::Orientation orientation = Qt::Vertical, int listMode = 0);
    int ListMode() const { return listMode_; }

private:
    int listMode_;
};
