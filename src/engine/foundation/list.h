/*
 * Keeps elements in nodes linked both ways, each holding its own copy of what was pushed. One pair
 * of helpers builds and destroys the nodes, while the other methods maintain the two end pointers
 * and the count. Null stands for both the empty list and the end position, so iteration runs from
 * the first node until it reaches null.
 */
#pragma once
// The engine's doubly linked list; nodes come from the list's allocator.
#include <cstdint>
#include <new>

#include "engine/foundation/allocator.h"

namespace vxe {

template <typename T>
struct SKListNode {
    SKListNode* Next;
    SKListNode* Prev;
    T Element;
};

template <typename T>
class list {
public:
    using Node = SKListNode<T>;

    // Points straight at a node, so it stays usable while other nodes come and go, but not once
    // its own is erased. The end position is null and must not be stepped or dereferenced; going
    // backwards starts from getLast(), not end().
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(Node* n) : current_(n) {}
        Iterator& operator++()
        {
            current_ = current_->Next;
            return *this;
        }
        Iterator& operator--()
        {
            current_ = current_->Prev;
            return *this;
        }
        bool operator==(const Iterator& o) const { return current_ == o.current_; }
        bool operator!=(const Iterator& o) const { return current_ != o.current_; }
        T& operator*() { return current_->Element; }
        T* operator->() { return &current_->Element; }
        Node* node() const { return current_; }

    private:
        Node* current_ = nullptr;
    };

    list() = default;
    // The member initializers have already made this list empty, so assignment can clear and fill
    // it.
    list(const list& other) { *this = other; }
    ~list() { clear(); }

    list& operator=(const list& other)
    {
        // Without this test, clear() would destroy the source before it was copied.
        if (this == &other)
            return *this;
        clear();
        for (Node* n = other.first_; n; n = n->Next)
            push_back(n->Element);
        return *this;
    }

    void push_back(const T& element)
    {
        Node* node = makeNode(element);
        ++size_;
        if (!first_)
            first_ = node;
        // last_ is still the old tail here, null in an empty list, and may move only after both
        // links are made.
        node->Prev = last_;
        if (last_)
            last_->Next = node;
        last_ = node;
    }

    void push_front(const T& element)
    {
        Node* node = makeNode(element);
        ++size_;
        if (!last_)
            last_ = node;
        node->Next = first_;
        if (first_)
            first_->Prev = node;
        first_ = node;
    }

    // Removes the node at it; returns the iterator to the following node.
    Iterator erase(Iterator it)
    {
        Node* node = it.node();
        if (!node)
            return it;
        // Taken before the node is freed, since its links go with it.
        Iterator next(node->Next);
        if (node == first_)
            first_ = node->Next;
        if (node == last_)
            last_ = node->Prev;
        if (node->Next)
            node->Next->Prev = node->Prev;
        if (node->Prev)
            node->Prev->Next = node->Next;
        freeNode(node);
        --size_;
        return next;
    }

    void clear()
    {
        while (first_) {
            Node* next = first_->Next;
            freeNode(first_);
            first_ = next;
        }
        last_ = nullptr;
        size_ = 0;
    }

    uint32_t size() const { return size_; }
    bool empty() const { return first_ == nullptr; }
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(nullptr); }
    Iterator getLast() const { return Iterator(last_); }

private:
    Node* makeNode(const T& element)
    {
        void* mem = allocator_.allocate(sizeof(Node));
        Node* node = static_cast<Node*>(mem);
        node->Next = nullptr;
        node->Prev = nullptr;
        // The memory holds no T yet, so the copy is constructed in place; freeNode() calls the
        // destructor explicitly to match.
        new (&node->Element) T(element);
        return node;
    }

    void freeNode(Node* node)
    {
        node->Element.~T();
        allocator_.release(node);
    }

    vxAllocator<Node> allocator_;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    uint32_t size_ = 0;
};

} // namespace vxe
