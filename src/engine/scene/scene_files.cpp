// Scene files: the node tree as an XML document under "vxe_scene", each
// node a "node" element with its type name, attributes, materials,
// animators, user data and children; read back through the factories.
#include "engine/scene/scene.h"

#include <vector>

namespace vxe {
namespace vxs {

namespace {

// Deeper documents are refused before anything is built.
const uint32_t maxElementDepth = 256;

// Compares with the name at the reader's present position, so the answer holds only until the next
// read().
bool named(vxl::IXMLReader* reader, const char16_t* name) { return stringw(name) == reader->getNodeName(); }

// A scene document must be well formed: every element closed in order,
// not nested beyond the limit, with a "vxe_scene" element at the top.
bool isWellFormedScene(vxl::IXMLReader* reader)
{
    // Names of the elements still open, innermost last. They are copied into strings, because the
    // reader moves on with each read().
    std::vector<stringw> open;
    bool sceneSeen = false;
    while (reader->read()) {
        switch (reader->getNodeType()) {
        case vxl::XmlNodeType::Element:
            // Only an element with nothing open around it counts, so a "vxe_scene" inside some
            // other element does not make the document a scene.
            if (open.empty() && named(reader, u"vxe_scene"))
                sceneSeen = true;
            // An empty element such as <node/> has no end tag to take its name off again, so it
            // must not go on the stack.
            if (!reader->isEmptyElement()) {
                // With 256 names open, one more element with content is refused, while an empty
                // one still passes, as it opens no new level.
                if (open.size() >= maxElementDepth)
                    return false;
                open.emplace_back(reader->getNodeName());
            }
            break;
        case vxl::XmlNodeType::ElementEnd:
            // For <a><b></a> the top is "b" while the end tag says "a", so the document is
            // refused. The test for an empty stack comes first, because back() needs an element.
            if (open.empty() || !(open.back() == reader->getNodeName()))
                return false;
            open.pop_back();
            break;
        default: break;
        }
    }
    // A file cut off in the middle leaves names on the stack and fails here, even if each tag read
    // so far was in order.
    return open.empty() && sceneSeen;
}

} // namespace

bool CSceneManager::writeSceneFile(const stringw& path, ISceneUserData* userData)
{
    vxl::IWriteFile* file = fileSystem_ ? fileSystem_->createAndWriteFile(path, false) : nullptr;
    if (!file)
        return false;
    const bool written = writeSceneTo(file, userData);
    // Also reached when writing failed, so the reference from createAndWriteFile() is given back
    // either way.
    file->drop();
    return written;
}

bool CSceneManager::writeSceneTo(vxl::IWriteFile* file, ISceneUserData* userData)
{
    if (!file || !fileSystem_)
        return false;
    vxl::IXMLWriter* writer = fileSystem_->createXMLWriter(file);
    if (!writer)
        return false;
    writer->writeXMLHeader();
    writeNode(writer, this, userData);
    writer->drop();
    return true;
}

void CSceneManager::writeNode(vxl::IXMLWriter* writer, ISceneNode* node, ISceneUserData* userData)
{
    // The return comes before the loop over the children, so everything below a debug object is
    // left out of the file too.
    if (!node || node->IsDebugObject)
        return;
    const bool root = node == static_cast<ISceneNode*>(this);
    const char16_t* element = root ? u"vxe_scene" : u"node";
    if (root) {
        writer->writeElement(element, false);
    } else {
        const char* typeName = nodeTypeNameOf(node->kindCode());
        // A type without a name still gets its element, with an empty type, so that the nesting of
        // the file stays whole.
        const stringw type(typeName ? typeName : "");
        writer->writeElement(element, false, u"type", type.c_str());
    }
    writer->writeLineBreak();
    writer->writeLineBreak();

    // One set serves this node's attributes and then each of its animators in turn. Every level of
    // the recursion has its own, dropped at the end.
    vxl::CAttributes* set = new vxl::CAttributes(driver_);
    node->writeAttributes(set);
    if (set->count())
        set->writeXml(writer, false, u"attributes");

    // The driver does the conversion, so without one no materials are written. They carry no index
    // in the file: readMaterials() pairs them with the node's materials by order.
    if (node->materialCount() && driver_) {
        writer->writeElement(u"materials", false);
        writer->writeLineBreak();
        for (uint32_t i = 0; i < node->materialCount(); ++i) {
            if (vxl::IAttributes* material = driver_->materialToAttributes(node->materialAt(i))) {
                material->writeXml(writer, false, u"attributes");
                material->drop();
            }
        }
        writer->writeClosingTag(u"materials");
        writer->writeLineBreak();
    }

    if (!node->animators().empty()) {
        writer->writeElement(u"animators", false);
        writer->writeLineBreak();
        for (ISceneNodeAnimator* animator : node->animators()) {
            // Without this, values of the node or of the animator before would be written again
            // under this one.
            set->clear();
            const char* typeName = animatorTypeNameOf(static_cast<int32_t>(animator->animatorKind()));
            // readAnimators() picks the factory by this entry, so the key must be the same in both
            // places.
            set->addString("Type", typeName ? typeName : "");
            animator->writeAttributes(set);
            set->writeXml(writer, false, u"attributes");
        }
        writer->writeClosingTag(u"animators");
        writer->writeLineBreak();
    }

    if (userData) {
        // The set comes with a reference that is dropped below. The question is asked for the root
        // as well as for each written node.
        if (vxl::IAttributes* extra = userData->userDataFor(node)) {
            writer->writeLineBreak();
            writer->writeElement(u"userData", false);
            writer->writeLineBreak();
            extra->writeXml(writer, false, u"attributes");
            writer->writeClosingTag(u"userData");
            writer->writeLineBreak();
            writer->writeLineBreak();
            extra->drop();
        }
    }

    // The children are written before the closing tag, so the nesting of elements is the nesting
    // of the tree and carries the parent links.
    for (ISceneNode* child : node->children())
        writeNode(writer, child, userData);

    set->drop();
    writer->writeClosingTag(element);
    writer->writeLineBreak();
    writer->writeLineBreak();
}

bool CSceneManager::readSceneFile(const stringw& path, ISceneUserData* userData)
{
    vxl::IReadFile* file = fileSystem_ ? fileSystem_->createAndOpenFile(path) : nullptr;
    if (!file) {
        EngineLog::writeWithHint("Unable to open scene file", path, LogLevel::error);
        return false;
    }
    const bool read = readSceneFrom(file, userData);
    file->drop();
    return read;
}

bool CSceneManager::readSceneFrom(vxl::IReadFile* file, ISceneUserData* userData)
{
    if (!file) {
        EngineLog::write("Unable to open scene file", LogLevel::error);
        return false;
    }
    // The whole document is checked first, so that a truncated or garbled
    // file is refused before any node is built.
    const int32_t start = file->getPos();
    vxl::IXMLReader* check = fileSystem_ ? fileSystem_->createXMLReader(file) : vxl::openXmlReader(file);
    const bool wellFormed = check && isWellFormedScene(check);
    // Dropped before the file is rewound, so that two readers never share the position of the
    // file.
    if (check)
        check->drop();
    if (!wellFormed) {
        EngineLog::writeWithHint("Scene is not a valid XML file", file->getFileName(), LogLevel::error);
        return false;
    }
    // Back to where the caller had the file, not to 0: a scene that starts at byte 100 of a larger
    // file is read from byte 100 again.
    file->seek(start);
    vxl::IXMLReader* reader = fileSystem_ ? fileSystem_->createXMLReader(file) : vxl::openXmlReader(file);
    if (!reader) {
        EngineLog::writeWithHint("Scene is not a valid XML file", file->getFileName(), LogLevel::error);
        return false;
    }
    // The setting is off while nodes are built and gets its old value back after the loop. A
    // return added in between would leave it off and the counter raised.
    const bool instances = parameters_->getBool("Collada.SceneInstances");
    parameters_->setBool("Collada.SceneInstances", false);
    // A counter and not a flag, so that a scene read from within another one does not end the
    // state for the outer one.
    ++readingSceneFile_;
    // Elements at the top have no parent, which lets readNode() accept only "vxe_scene" there.
    // Nothing empties the scene first, so the nodes join those already present.
    while (reader->read())
        if (reader->getNodeType() == vxl::XmlNodeType::Element)
            readNode(reader, nullptr, userData, 0);
    --readingSceneFile_;
    parameters_->setBool("Collada.SceneInstances", instances);
    reader->drop();
    return true;
}

vxl::IAttributes* CSceneManager::readAttributeSet(vxl::IXMLReader* reader)
{
    vxl::CAttributes* set = new vxl::CAttributes(driver_);
    // An empty element has no content and no end tag to read up to; the caller then gets an empty
    // set instead of null.
    if (!reader->isEmptyElement())
        set->readXml(reader, true, u"attributes");
    return set;
}

void CSceneManager::readNode(vxl::IXMLReader* reader, ISceneNode* parent, ISceneUserData* userData, uint32_t depth)
{
    ISceneNode* node = nullptr;
    if (!parent) {
        if (named(reader, u"vxe_scene"))
            node = this;
    } else if (named(reader, u"node")) {
        const stringc type = narrow(stringw(reader->getAttributeValueOrEmpty(u"type")));
        // The test comes before the decrement, so with two factories i is 1 and then 0 in the
        // body, and with none the body never runs. The first node made ends the search.
        for (uint32_t i = nodeFactories_.size(); i-- > 0 && !node;)
            node = nodeFactories_[i]->makeNodeByName(type.c_str(), parent);
        if (!node)
            EngineLog::writeWithArgument("Could not create scene node of unknown type", type.c_str(), LogLevel::information);
    }

    // An empty element has no end tag of its own, so this loop would take the following siblings
    // for its children and stop at the parent's end.
    if (!reader->isEmptyElement() && depth < maxElementDepth) {
        while (reader->read()) {
            const vxl::XmlNodeType kind = reader->getNodeType();
            if (kind == vxl::XmlNodeType::ElementEnd) {
                // Nested nodes read up to their own end tags, so the first such tag seen here
                // closes this element. Other end tags are passed over.
                if (named(reader, u"node") || named(reader, u"vxe_scene"))
                    break;
                continue;
            }
            if (kind != vxl::XmlNodeType::Element)
                continue;
            if (named(reader, u"attributes")) {
                vxl::IAttributes* set = readAttributeSet(reader);
                // The set is read even without a node, since the reader has to move past it in any
                // case.
                if (node)
                    node->readAttributes(set);
                set->drop();
            } else if (named(reader, u"materials")) {
                readMaterials(reader, node);
            } else if (named(reader, u"animators")) {
                readAnimators(reader, node);
            } else if (named(reader, u"userData")) {
                readUserData(reader, node, userData);
            } else if (named(reader, u"node") || named(reader, u"vxe_scene")) {
                // If no node was made, null goes on as the parent, and "node" elements further
                // down are read through but not built.
                readNode(reader, node, userData, depth + 1);
            } else {
                EngineLog::writeWithHint("Found unknown element in scene file", stringw(reader->getNodeName()), LogLevel::information);
            }
        }
    }

    // Told after the children have been read, so the deepest nodes are reported first and the
    // manager itself last.
    if (node && userData)
        userData->nodeLoaded(node);
}

void CSceneManager::readMaterials(vxl::IXMLReader* reader, ISceneNode* node)
{
    if (reader->isEmptyElement())
        return;
    uint32_t index = 0;
    while (reader->read()) {
        if (reader->getNodeType() == vxl::XmlNodeType::ElementEnd && named(reader, u"materials"))
            break;
        if (reader->getNodeType() != vxl::XmlNodeType::Element || !named(reader, u"attributes"))
            continue;
        vxl::IAttributes* set = readAttributeSet(reader);
        // Sets beyond the node's materials are read and dropped: with one material and two sets,
        // the second changes nothing. The index still rises, which keeps the pairing by order.
        if (node && driver_ && index < node->materialCount())
            driver_->materialFromAttributes(node->materialAt(index), set);
        set->drop();
        ++index;
    }
}

void CSceneManager::readAnimators(vxl::IXMLReader* reader, ISceneNode* node)
{
    if (reader->isEmptyElement())
        return;
    while (reader->read()) {
        if (reader->getNodeType() == vxl::XmlNodeType::ElementEnd && named(reader, u"animators"))
            break;
        if (reader->getNodeType() != vxl::XmlNodeType::Element || !named(reader, u"attributes"))
            continue;
        vxl::IAttributes* set = readAttributeSet(reader);
        if (node) {
            const stringc type = set->getString("Type");
            ISceneNodeAnimator* animator = nullptr;
            // Stops at the first factory that makes the animator. If none does, the set is dropped
            // and reading goes on with the next one.
            for (uint32_t i = 0; i < animatorFactories_.size() && !animator; ++i)
                animator = animatorFactories_[i]->makeAnimatorByName(type.c_str(), node);
            if (animator) {
                animator->readAttributes(set);
                // Gives up the reference from the making. The factory was handed the node, so
                // attaching the animator to it is not done here.
                animator->drop();
            }
        }
        set->drop();
    }
}

void CSceneManager::readUserData(vxl::IXMLReader* reader, ISceneNode* node, ISceneUserData* userData)
{
    if (reader->isEmptyElement())
        return;
    while (reader->read()) {
        if (reader->getNodeType() == vxl::XmlNodeType::ElementEnd && named(reader, u"userData"))
            break;
        if (reader->getNodeType() != vxl::XmlNodeType::Element || !named(reader, u"attributes"))
            continue;
        vxl::IAttributes* set = readAttributeSet(reader);
        // Called once for each set, so a node with several "attributes" elements in its user data
        // gets several calls.
        if (node && userData)
            userData->userDataRead(node, set);
        set->drop();
    }
}

void CSceneManager::setFrameObserver(IFrameObserver* observer)
{
    // Grabbed before the old one is dropped, in case both are the same object: a count of 1 goes
    // to 2 and back to 1, while the other order would reach 0 and destroy it.
    if (observer)
        observer->grab();
    if (frameObserver_)
        frameObserver_->drop();
    frameObserver_ = observer;
}

} // namespace vxs
} // namespace vxe
