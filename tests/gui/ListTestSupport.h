/*
 * Lets list tests count what a list does with its rows, without real panels. Each size question,
 * binding and panel creation raises a plain int that the test reads. PooledRow also keeps a live
 * count in an int of the caller's, which RowFactory passes on by raw pointer, so that int must
 * outlive the factory and its rows.
 */
#pragma once
// Shared helpers of the list tests: rows of a fixed height, active objects of
// a type, pooled panels that count themselves, and a factory serving them.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "System/ActiveObject.h"

namespace ListTest {

// A row that answers a fixed length along the axis.
class FixedRow : public QGraphicsTarnWidget {
public:
    explicit FixedRow(qreal length = 50, QGraphicsItem* parent = nullptr) : QGraphicsTarnWidget(parent), length(length) {}
    QSizeF SizeForWidth(int width) override
    {
        ++sizeQuestions;
        return QSizeF(width, length);
    }
    QSizeF SizeForHeight(int height) override
    {
        ++sizeQuestions;
        return QSizeF(length, height);
    }
    qreal length;
    // Questions for either orientation add to the same count.
    int sizeQuestions = 0;
};

class PlainObject : public System::ActiveObject<System::IActiveObject> {
public:
    explicit PlainObject(int type, int id = 1) : type_(type), id_(id) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }

private:
    int type_;
    int id_;
};

// A pooled list panel of 40 px.
class PooledRow : public FixedRow, public IGraphicsListPanel {
public:
    // Starts one above the caller's count and the destructor takes it back, so a row kept in a
    // pool still counts as alive.
    explicit PooledRow(int* alive) : FixedRow(40), alive_(alive) { ++*alive_; }
    ~PooledRow() override { --*alive_; }
    System::IActiveObjectPtr GetActiveObject() const override { return object; }
    void SetActiveObject(const System::IActiveObjectPtr& o) override
    {
        object = o;
        // Binding the same or an empty object again counts too.
        ++bindings;
    }
    QGraphicsWidget* GetWidget() override { return this; }
    System::IActiveObjectPtr object;
    int bindings = 0;

private:
    int* alive_;
};

class RowFactory : public GraphicsActiveObjectFactoryBase {
public:
    RowFactory(const IGraphicsActiveObject::ClassId& kind, int* alive)
        : GraphicsActiveObjectFactoryBase("RowFactory"), kind_(kind), alive_(alive)
    {
    }
    int created = 0;

protected:
    void GetServedKinds(ServedKinds& kinds) override { kinds = {{kind_, -1}}; }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&,
                                       const System::IActiveObjectPtr& object) override
    {
        // Counts constructions only; the row then leaves already bound once, so its bindings start
        // at 1.
        ++created;
        PooledRow* row = new PooledRow(alive_);
        row->SetActiveObject(object);
        return row;
    }

private:
    IGraphicsActiveObject::ClassId kind_;
    int* alive_;
};

} // namespace ListTest
