/*
 * Stores unique keys in a binary search tree whose nodes link to both children and the parent.
 * Insertion recolours and rotates to limit the height, and the parent links let iteration and
 * clearing walk the tree without recursion. Nodes are relinked, not copied, so a Node pointer
 * stays good until its own key is removed or the map is cleared. Keys need == and <, which must
 * agree with each other.
 */
#pragma once
// The engine's ordered map: a red-black tree keyed with less-than.
#include <cstdint>

namespace vxe {

template <typename K, typename V>
class map {
public:
    struct Node {
        Node* Left;
        Node* Right;
        Node* Parent;
        K Key;
        V Value;
        bool IsRed;

        Node(const K& k, const V& v) : Left(nullptr), Right(nullptr), Parent(nullptr), Key(k), Value(v), IsRed(true) {}
        // Both tests are false for the root, which has no parent; next() relies on that to stop
        // climbing.
        bool isLeftChild() const { return Parent && Parent->Left == this; }
        bool isRightChild() const { return Parent && Parent->Right == this; }
    };

    // Remembers the root it was given, which an insertion or removal can replace, so take a new
    // iterator from the map before rewinding after such a change.
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(Node* root, bool smallest = true) : root_(root) { rewind(smallest); }

        // To the smallest (true) or largest (false) node.
        void rewind(bool smallest = true)
        {
            current_ = root_;
            if (!current_)
                return;
            if (smallest)
                while (current_->Left)
                    current_ = current_->Left;
            else
                while (current_->Right)
                    current_ = current_->Right;
        }

        // The in-order successor; null past the largest node.
        void next()
        {
            if (!current_)
                return;
            if (current_->Right) {
                current_ = current_->Right;
                while (current_->Left)
                    current_ = current_->Left;
                return;
            }
            // With no right subtree, the successor is the first ancestor reached from its left
            // side. With 2 above 1 and 3, node 1 goes to 2, while node 3 climbs to 2 and then to
            // the root's null parent, the end.
            while (current_->isRightChild())
                current_ = current_->Parent;
            current_ = current_->Parent;
        }

        bool atEnd() const { return current_ == nullptr; }
        Node* getNode() const { return current_; }
        Iterator& operator++()
        {
            next();
            return *this;
        }

    private:
        Node* root_ = nullptr;
        Node* current_ = nullptr;
    };

    map() = default;
    map(const map&) = delete;
    map& operator=(const map&) = delete;
    ~map() { clear(); }

    Node* find(const K& key) const
    {
        Node* n = root_;
        while (n) {
            if (key == n->Key)
                return n;
            n = key < n->Key ? n->Left : n->Right;
        }
        return nullptr;
    }

    // An existing key keeps its value, and the call returns false.
    bool insert(const K& key, const V& value)
    {
        Node* node = new Node(key, value);
        if (!root_) {
            root_ = node;
            node->IsRed = false;
            ++size_;
            return true;
        }
        Node* parent = root_;
        for (;;) {
            if (key == parent->Key) {
                delete node;
                return false;
            }
            Node*& child = key < parent->Key ? parent->Left : parent->Right;
            if (!child) {
                child = node;
                node->Parent = parent;
                break;
            }
            parent = child;
        }
        ++size_;

        // Red-black insertion fix-up.
        Node* n = node;
        // The root is black on entry, so a red parent is not the root and the grandparent exists.
        // Inserting 1, 2, 3 leaves 3 red under red 2: 2 turns black, 1 red, and a left rotation
        // about 1 puts 2 on top. Adding 4 then finds a red uncle, so 3 and 1 turn black and 2 red,
        // and the loop ends at the root.
        while (n != root_ && n->Parent->IsRed) {
            Node* p = n->Parent;
            Node* g = p->Parent;
            if (p->isLeftChild()) {
                Node* uncle = g->Right;
                if (uncle && uncle->IsRed) {
                    p->IsRed = false;
                    uncle->IsRed = false;
                    g->IsRed = true;
                    n = g;
                } else {
                    // An inner child is first rotated to the outside, with n moved to the lower of
                    // the two, so that the rotation below serves both shapes.
                    if (n->isRightChild()) {
                        n = p;
                        rotateLeft(n);
                    }
                    n->Parent->IsRed = false;
                    n->Parent->Parent->IsRed = true;
                    rotateRight(n->Parent->Parent);
                }
            } else {
                Node* uncle = g->Left;
                if (uncle && uncle->IsRed) {
                    p->IsRed = false;
                    uncle->IsRed = false;
                    g->IsRed = true;
                    n = g;
                } else {
                    if (n->isLeftChild()) {
                        n = p;
                        rotateRight(n);
                    }
                    n->Parent->IsRed = false;
                    n->Parent->Parent->IsRed = true;
                    rotateLeft(n->Parent->Parent);
                }
            }
        }
        // Recolouring may have climbed to the root and painted it red.
        root_->IsRed = false;
        return true;
    }

    // Removes the key; colours are not repaired afterwards.
    bool remove(const K& key)
    {
        Node* node = find(key);
        if (!node)
            return false;
        // Each left rotation sinks the node one level and lifts its right child, until at most a
        // left child remains to take its place. Removing 2 from above 1 and 3 first puts 3 on top,
        // with 2 below it and 1 below 2; then 1 replaces 2. Key order holds throughout.
        while (node->Right)
            rotateLeft(node);
        Node* left = node->Left;
        if (node == root_) {
            root_ = left;
            if (left) {
                left->Parent = nullptr;
                left->IsRed = false;
            }
        } else {
            if (node->isLeftChild())
                node->Parent->Left = left;
            else
                node->Parent->Right = left;
            if (left)
                left->Parent = node->Parent;
        }
        delete node;
        --size_;
        return true;
    }

    // Deletes the nodes only; what a pointer value refers to is left alone.
    void clear()
    {
        // Post-order without recursion: children before their parent.
        Node* n = root_;
        while (n) {
            if (n->Left)
                n = n->Left;
            else if (n->Right)
                n = n->Right;
            else {
                // A leaf is unhooked before it is deleted, so its parent becomes a leaf in turn
                // and the walk does not descend into freed memory.
                Node* parent = n->Parent;
                if (parent) {
                    if (parent->Left == n)
                        parent->Left = nullptr;
                    else
                        parent->Right = nullptr;
                }
                delete n;
                n = parent;
            }
        }
        root_ = nullptr;
        size_ = 0;
    }

    uint32_t size() const { return size_; }
    bool empty() const { return root_ == nullptr; }
    Node* getRoot() const { return root_; }
    Iterator getIterator(bool smallest = true) const { return Iterator(root_, smallest); }

    // Lifts the right child r, which must exist, above p. r's former left subtree goes to p, as
    // its keys lie between the two.
    void rotateLeft(Node* p)
    {
        Node* r = p->Right;
        p->Right = r->Left;
        if (r->Left)
            r->Left->Parent = p;
        // Must come before p->Parent changes, as it works from p's old parent.
        replaceInParent(p, r);
        r->Left = p;
        p->Parent = r;
    }

    void rotateRight(Node* p)
    {
        Node* l = p->Left;
        p->Left = l->Right;
        if (l->Right)
            l->Right->Parent = p;
        replaceInParent(p, l);
        l->Right = p;
        p->Parent = l;
    }

private:
    // Hooks fresh in where old was, leaving old's own links to the caller. A node that becomes the
    // root turns black, as insert() needs.
    void replaceInParent(Node* old, Node* fresh)
    {
        if (old == root_) {
            root_ = fresh;
            fresh->Parent = nullptr;
            fresh->IsRed = false;
            return;
        }
        if (old->isLeftChild())
            old->Parent->Left = fresh;
        else
            old->Parent->Right = fresh;
        fresh->Parent = old->Parent;
    }

    Node* root_ = nullptr;
    uint32_t size_ = 0;
};

} // namespace vxe
