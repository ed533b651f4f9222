#pragma once
// A forward cursor over items of a collection, handing out values of type Out.
#include <memory>

namespace unicore {

template <class Item, class Out = Item>
class IDataCursor {
public:
    virtual bool IsValid() const = 0;
    virtual Out Get() = 0;
    // Moves to the next item; returns IsValid() after the move.
    virtual bool MoveNext() = 0;
    virtual std::shared_ptr<IDataCursor> Clone() const = 0;
    virtual bool IsEqual(const IDataCursor& other) const = 0;
    virtual ~IDataCursor() = default;
};

} // namespace unicore
