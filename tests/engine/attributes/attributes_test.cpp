/*
 * Checks the attribute classes one by one and then the named set that holds them. The first tests
 * drive single attributes through their assign and read calls, so the expected values spell out
 * how numbers, texts, colours and shapes turn into one another. The set tests then cover lookup by
 * name and index, defaults for absent names, and the trip through XML and back. Objects here are
 * reference counted: a new object starts with one reference and is given back with drop(), which
 * the Owned helper does at the end of a scope. The fake driver stands in for the renderer, so that
 * texture attributes can look names up.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <map>
#include <string>

#include "engine/attributes/attributes.h"
#include "engine/foundation/file_system.h"

using namespace vxe;
using namespace vxe::vxl;

namespace {

// Copies the narrowed text into a std::string before the temporary dies at the end of the return
// statement. Comparisons then go by content, not by pointer, and a failing check prints the text.
std::string txt(const stringw& s) { return narrow(s).c_str(); }

// Carries nothing but a name, which it lowers on construction. That is why a texture requested as
// "Grass.PNG" later reads back as "grass.png".
class FakeTexture : public vxr::ITexture {
public:
    explicit FakeTexture(const char16_t* name) : name_(name) { name_.toLowerAscii(); }
    const stringw& getName() const override { return name_; }
    stringw name_;
};

// Makes a texture the first time a name is requested and hands out the same one afterwards. The
// map keeps the reference each texture was created with and gives it up in the destructor, so a
// texture held by one attribute as well counts two. The name "missing", in any case, is the one
// request answered with null.
class FakeDriver : public vxr::IVideoDriver {
public:
    ~FakeDriver() override
    {
        for (auto& t : textures)
            t.second->drop();
    }
    vxr::ITexture* getTextureByName(const stringw& name) override
    {
        // The key is lowered on a copy because the argument is const. "Road.png" and "road.png"
        // therefore meet in one map entry.
        stringw lowered(name);
        lowered.toLowerAscii();
        const std::string key = txt(lowered);
        if (key == "missing")
            return nullptr;
        auto it = textures.find(key);
        // The texture is created only on a miss. Calling emplace without the find first would
        // allocate a texture for a name already present and leave it without an owner.
        if (it == textures.end())
            it = textures.emplace(key, new FakeTexture(name.c_str())).first;
        return it->second;
    }
    std::map<std::string, FakeTexture*> textures;
};

// Holds the reference that comes with new and drops it when the scope ends, also when an ASSERT
// leaves the test early. Use it in place and do not copy it, since each destructor drops the
// pointer once.
template <class A>
struct Owned {
    template <class... Args>
    explicit Owned(Args&&... args) : a(new A(std::forward<Args>(args)...)) {}
    ~Owned() { a->drop(); }
    A* operator->() { return a; }
    // Public because some tests need the bare pointer, for instance to hand a set to XmlRoundTrip.
    A* a;
};

} // namespace

TEST(Attribute, IntFloatBool)
{
    Owned<CIntAttribute> i("i", 0);
    // The pair 2.9 and -2.9 pins truncation toward zero: rounding would give 3 and -3, and
    // flooring would give -3 for the second.
    i->assignFloat(2.9f);
    EXPECT_EQ(i->asInt(), 2);
    i->assignFloat(-2.9f);
    EXPECT_EQ(i->asInt(), -2);
    i->assignInt(-45);
    EXPECT_EQ(txt(i->asTextW()), "-45");
    EXPECT_STREQ(i->asText().c_str(), "-45");
    // Parsing takes the leading digits and stops at the first letter, so trailing text is no
    // error.
    i->assignText("123abc");
    EXPECT_EQ(i->asInt(), 123);
    EXPECT_EQ(i->asColor().color, 0xFFFFFFFFu); // interface defaults
    EXPECT_TRUE(i->asMatrix().isNearIdentity());
    EXPECT_EQ(i->kind(), AttributeKind::Int);

    Owned<CFloatAttribute> f("f", 1.5f);
    // Floats are written with six decimals whatever their value, the same form the vector and box
    // texts use further down.
    EXPECT_EQ(txt(f->asTextW()), "1.500000");
    f->assignFloat(-0.25f);
    EXPECT_EQ(txt(f->asTextW()), "-0.250000");
    // Exponents are understood: 2.5e1 is 25, which a float holds exactly, so the plain equality
    // below is sound.
    f->assignText("2.5e1");
    EXPECT_EQ(f->asFloat(), 25.0f);
    EXPECT_EQ(f->asInt(), 25);

    Owned<CBoolAttribute> b("b", false);
    // A bool attribute accepts the exact text "true" and nothing near it: a capital, the digit 1
    // and a trailing space each give false. String attributes are looser about case, as the next
    // test shows.
    for (const char* no : {"True", "1", "true "}) {
        b->assignText(no);
        EXPECT_FALSE(b->asBool()) << no;
    }
    b->assignText("true");
    EXPECT_TRUE(b->asBool());
    EXPECT_EQ(txt(b->asTextW()), "true");
    EXPECT_EQ(b->asFloat(), 1.0f);
}

TEST(Attribute, StringsAndBinary)
{
    // Read as a bool, a string ignores case, but the whole text has to match, so the trailing
    // space in "true " below makes it false.
    Owned<CStringAttribute> upper("s", "TRUE");
    EXPECT_TRUE(upper->asBool());
    // The char16_t literal selects the wide form of the attribute. IsStringW records that choice,
    // and later assignments go to ValueW while Value stays empty.
    Owned<CStringAttribute> wide("w", u"tRuE");
    EXPECT_TRUE(wide->IsStringW);
    EXPECT_TRUE(wide->asBool());
    Owned<CStringAttribute> blank("s", "true ");
    EXPECT_FALSE(blank->asBool());
    blank->assignInt(42);
    EXPECT_EQ(blank->asInt(), 42);
    wide->assignFloat(1.5f);
    EXPECT_EQ(txt(wide->ValueW), "1.500000");
    EXPECT_TRUE(wide->Value.empty());
    // A narrow text given to a wide attribute is decoded, not widened byte by byte: six Cyrillic
    // letters take twelve bytes in UTF-8 and come back as six UTF-16 units.
    wide->assignText("Привет");
    EXPECT_EQ(std::u16string(wide->asTextW().c_str()), u"Привет");

    // The leading zero byte shows that the length argument decides the size, not a terminator.
    // Each byte becomes two lower-case hex digits, so 0x7F gives "7f".
    const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    Owned<CBinaryAttribute> bin("b", bytes, 3);
    EXPECT_STREQ(bin->asText().c_str(), "007fff");
    EXPECT_EQ(bin->kind(), AttributeKind::Binary);
    uint8_t out[5];
    // An odd digit at the end fills the high half of its byte: "0a1" gives 0x0A and then 0x10. The
    // buffer is preset to 0xEE, so the three zeroes after them must have been written by
    // copyBytes, which pads up to the requested size.
    bin->assignText("0a1");
    std::memset(out, 0xEE, sizeof(out));
    bin->copyBytes(out, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x0A, 0x10, 0, 0, 0}));
    // Only lower-case letters count as hex digits here. Had the capital A been taken as ten, the
    // first byte would be 0x0A instead of 0x00.
    bin->assignText("0A");
    bin->copyBytes(out, 5);
    EXPECT_EQ(out[0], 0x00);
    out[0] = 0x55;
    // A size of zero must leave the buffer alone, padding included, which the marker 0x55 proves.
    bin->copyBytes(out, 0);
    EXPECT_EQ(out[0], 0x55);
    bin->assignBytes(bytes, 0);
    EXPECT_TRUE(bin->asText().empty());
}

TEST(Attribute, EnumTextureUserPointerTextArray)
{
    // Literal lists end with a null pointer, and that is how their length is found. Leaving it out
    // would send the scan past the array.
    const char* literals[] = {"low", "mid", "high", nullptr};
    // The literal is matched without regard to case, so "MID" finds "mid" at index 1.
    Owned<CEnumAttribute> e("e", "MID", literals);
    EXPECT_EQ(e->asInt(), 1);
    EXPECT_TRUE(e->asBool());
    // A text that matches no literal gives index -1, yet asBool still answers true. A true result
    // therefore does not mean that a valid literal is selected.
    e->assignText("none");
    EXPECT_EQ(e->asInt(), -1);
    EXPECT_TRUE(e->asBool());
    // An index past the end of the list gives an empty text, not null, so the result can go
    // straight into a string comparison.
    e->assignInt(5);
    EXPECT_STREQ(e->asEnumText(), "");
    e->assignInt(0);
    EXPECT_STREQ(e->asEnumText(), "low");
    // Passing the literals again appends them to the three already held, which makes six; the null
    // terminator is not counted. "high" now stands at 2 and at 5, and the first match is the one
    // reported.
    e->assignEnum("high", literals);
    EXPECT_EQ(e->EnumLiterals.size(), 6u);
    EXPECT_EQ(e->asInt(), 2);

    auto* driver = new FakeDriver;
    // With no driver there is nothing to look a name up in, so assigning a text leaves the texture
    // null.
    Owned<CTextureAttribute> none("t", nullptr, nullptr);
    none->assignText("tex");
    EXPECT_EQ(none->asTexture(), nullptr);
    // The attribute takes a reference of its own on the driver, hence the count of two. It keeps
    // the driver alive after the test drops its own reference below, until the attribute itself
    // goes.
    Owned<CTextureAttribute> t("t", nullptr, driver);
    EXPECT_EQ(driver->getReferenceCount(), 2);
    t->assignText("Grass.PNG");
    ASSERT_NE(t->asTexture(), nullptr);
    EXPECT_EQ(txt(t->asTextW()), "grass.png");
    // One reference belongs to the driver's map and one to the attribute.
    EXPECT_EQ(t->asTexture()->getReferenceCount(), 2);
    // An empty text clears the texture, and the name read back is empty too.
    t->assignText("");
    EXPECT_EQ(t->asTexture(), nullptr);
    EXPECT_TRUE(t->asTextW().empty());
    t->assignText("missing");
    EXPECT_FALSE(t->asBool());
    driver->drop();

    // Pointers are written as lower-case hex with a 0x prefix.
    Owned<CUserPointerAttribute> p("p", reinterpret_cast<void*>(0x1A2B));
    EXPECT_EQ(txt(p->asTextW()), "0x1a2b");
    p->assignText("0x10");
    EXPECT_EQ(p->asUserPointer(), reinterpret_cast<void*>(0x10));
    // Without the prefix the digits count as decimal, and 16 is 0x10. A hexadecimal reading would
    // have given 0x16.
    p->assignText("16");
    EXPECT_EQ(p->asUserPointer(), reinterpret_cast<void*>(0x10));

    // A text array has no single-text form: reading one gives an empty text, and assigning one
    // leaves the size at one entry.
    textArray values;
    values.push_back(stringw(u"a"));
    Owned<CStringWArrayAttribute> arr("a", values);
    EXPECT_TRUE(arr->asTextW().empty());
    arr->assignText("x");
    EXPECT_EQ(arr->asTextArray().size(), 1u);
}

TEST(NumbersAttribute, Colours)
{
    // The constructor takes alpha first, but the number list runs red, green, blue, alpha: 128
    // goes in as the first argument and comes out at index 3.
    Owned<CColorAttribute> c("c", SColor32(128, 255, 0, 0));
    EXPECT_EQ(c->asIntList()[0], 255);
    EXPECT_EQ(c->asIntList()[3], 128);
    // The two text forms differ. The wide one is packed hex with alpha in front, 80ff0000, while
    // the narrow one lists the components in list order.
    EXPECT_EQ(txt(c->asTextW()), "80ff0000");
    EXPECT_STREQ(c->asText().c_str(), "255, 0, 0, 128");
    c->assignText("ff00ff00");
    EXPECT_EQ(c->asColor().color, 0xFF00FF00u);
    // Text without parentheses is read as one hex number, which ends at the comma. "255" becomes
    // 0x00000255: alpha 0, red 0, green 2, blue 0x55. The component list form needs the
    // parentheses used in the next case.
    c->assignText("255, 0, 0, 255");
    const array<int32_t> hex = c->asIntList();
    EXPECT_EQ((std::vector<int32_t>(hex.begin(), hex.end())), (std::vector<int32_t>{0, 2, 0x55, 0}));
    c->assignText("(1, 2, 3, 4)");
    const array<int32_t> parsed = c->asIntList();
    EXPECT_EQ((std::vector<int32_t>(parsed.begin(), parsed.end())), (std::vector<int32_t>{1, 2, 3, 4}));
    // The packed value is above the int range, so it travels as a negative number. The check is
    // that all 32 bits survive.
    c->assignInt(static_cast<int32_t>(0xFF00FF00u));
    EXPECT_EQ(c->asInt(), static_cast<int32_t>(0xFF00FF00u));

    Owned<CColorfAttribute> f("f", SColorFloat(1.0f, 0.5f, 0.0f, 1.0f));
    // Scaling to bytes truncates: 0.5 * 255 is 127.5, which becomes 127, or 0x7F, and not 0x80.
    EXPECT_EQ(f->asColor().color, 0xFFFF7F00u);
    f->assignInt(static_cast<int32_t>(0xFF00FF00u));
    // The byte is scaled by a rounded 1/255, so a full channel may not be exactly 1. The expected
    // value is built from the same product and compared with a tolerance.
    const float k = 255.0f * 0.003921569f;
    const array<float> fl = f->asFloatList();
    EXPECT_EQ(fl[0], 0.0f);
    EXPECT_FLOAT_EQ(fl[1], k);
    EXPECT_EQ(fl[2], 0.0f);
    EXPECT_FLOAT_EQ(fl[3], k);

    Owned<CVector3DAttribute> v("v", vector3d<float>(1, 2, 3));
    // Components above one wrap instead of clamping: 2 * 255 is 510, or 0x1FE, which leaves 0xFE,
    // and 3 * 255 is 765, or 0x2FD, which leaves 0xFD. The missing fourth component gives alpha 0.
    EXPECT_EQ(v->asColor().color, 0x00FFFEFDu);
}

TEST(NumbersAttribute, ShapesReadEachOther)
{
    Owned<CPosition2DAttribute> p("p", position2di(10, 20));
    // With just two numbers, both corners of the rectangle land on the same point.
    EXPECT_EQ(p->asRect(), recti(10, 20, 10, 20));
    // Two numbers overwrite the first matrix elements and leave the rest as identity. Three
    // numbers are treated differently: below, a vector becomes a translation in elements 12 to 14.
    const CMatrix4<float> m = p->asMatrix();
    EXPECT_EQ(m[0], 10.0f);
    EXPECT_EQ(m[1], 20.0f);
    EXPECT_EQ(m[5], 1.0f);
    // Integer shapes truncate each number, so 1.9 and 2.9 become 1 and 2.
    p->assignText("1.9, 2.9");
    EXPECT_EQ(p->asPosition2D(), position2di(1, 2));

    Owned<CVector3DAttribute> v("v", vector3d<float>(1, 2, 3));
    const CMatrix4<float> t = v->asMatrix();
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t[0], 1.0f);
    // The vector has no fourth number, so w is 0 and the result is no unit rotation.
    EXPECT_TRUE(v->asQuaternion() == quaternion(1, 2, 3, 0));
    EXPECT_STREQ(v->asText().c_str(), "1.000000, 2.000000, 3.000000");
    // Characters that cannot start a number are skipped, so "x3" yields 3. A leading dot is one of
    // them, which is why ".5" reads as 5 and not as a half.
    struct Parse {
        const char* text;
        vector3d<float> expected;
    } parses[] = {{"1.5; -2, x3", {1.5f, -2, 3}}, {"7", {7, 0, 0}}, {"", {0, 0, 0}}, {".5", {5, 0, 0}}};
    // All cases run on the same attribute, so they also show that components absent from a text go
    // back to zero: "7" leaves nothing of the -2 and 3 from the case before.
    for (const auto& c : parses) {
        v->assignText(c.text);
        EXPECT_TRUE(v->asVector3D() == c.expected) << c.text;
    }
    // A single bool or int is spread over all components, here three ones and, for the quaternion
    // below, four sevens.
    v->assignBool(true);
    EXPECT_TRUE(v->asVector3D() == vector3d<float>(1, 1, 1));

    Owned<CQuaternionAttribute> q("q", quaternion(0, 0, 0, 1));
    q->assignInt(7);
    EXPECT_TRUE(q->asQuaternion() == quaternion(7, 7, 7, 7));

    Owned<CBBoxAttribute> box("b", box3d<float>());
    // The six numbers are the minimum corner followed by the maximum corner.
    box->assignBox3D(box3d<float>({1, 2, 3}, {4, 5, 6}));
    EXPECT_STREQ(box->asText().c_str(), "1.000000, 2.000000, 3.000000, 4.000000, 5.000000, 6.000000");
    Owned<CLine3dAttribute> line("l", line3d<float>());
    line->assignLine3D(line3d<float>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(line->asLine3D().endZ, 6.0f);
    Owned<CTriangleAttribute> tri("t", triangle3d<float>());
    triangle3d<float> tr;
    tr.pointA = {0, 0, 0};
    tr.pointB = {1, 0, 0};
    tr.pointC = {0, 1, 0};
    tri->assignTriangle(tr);
    EXPECT_EQ(tri->asFloatList().size(), 9u);
    // The normal follows the winding A, B, C: the edges (1,0,0) and (0,1,0) have the cross product
    // (0,0,1). Swapping two corners would turn it to -1.
    const plane3d<float> pl = tri->asPlane();
    EXPECT_FLOAT_EQ(pl.normal.z, 1.0f);
}

TEST(NumbersAttribute, MatrixToQuaternion)
{
    Owned<CMatrixAttribute> m("m", CMatrix4<float>());
    EXPECT_TRUE(m->asQuaternion() == quaternion(0, 0, 0, 1));
    // With the diagonal 1, -1, -1 this is a half turn about x. Its w is zero, so a conversion that
    // divides by w would fail here, and the result must come from the largest diagonal element.
    CMatrix4<float> rx;
    rx[5] = -1.0f;
    rx[10] = -1.0f;
    m->assignMatrix(rx);
    EXPECT_TRUE(m->asQuaternion() == quaternion(1, 0, 0, 0));
}

TEST(AttributeSet, NamesIndexesAndDefaults)
{
    Owned<CAttributes> set;
    // Setting adds the attribute when the name is absent and changes it when present, so two calls
    // leave one entry.
    set->setInt("Count", 5);
    set->setInt("Count", 6);
    EXPECT_EQ(set->count(), 1u);
    EXPECT_EQ(set->getInt("Count"), 6);
    // Adding does not look for the name first, so duplicates can exist. Lookups by name return the
    // first one, which still holds 6.
    set->addInt("Count", 1);
    EXPECT_EQ(set->count(), 2u);
    EXPECT_EQ(set->getInt("Count"), 6);
    EXPECT_EQ(set->indexOf("Count"), 0);
    set->clear();

    set->addInt("Count", 1);
    // Setting through another type keeps the kind the attribute was created with: 2.7 is stored in
    // an int as 2, and its text is "2", not "2.700000".
    set->setFloat("Count", 2.7f);
    EXPECT_EQ(set->getInt("Count"), 2);
    EXPECT_STREQ(set->getString("Count").c_str(), "2");

    set->addString("Title", "t");
    set->addBool("After", true);
    // A null string removes the attribute, and the ones after it move up: "After" goes from index
    // 2 to 1. Indexes kept across such a call are stale.
    set->setString("Title", nullptr);
    EXPECT_FALSE(set->contains("Title"));
    EXPECT_EQ(set->indexOf("After"), 1);
    set->setString("Nothing", nullptr);
    EXPECT_EQ(set->count(), 2u);

    // Defaults for absent names are not uniform: the quaternion is not the identity, the float
    // colour is opaque, and the packed colour is 0 and so fully transparent.
    EXPECT_TRUE(set->getQuaternion("none") == quaternion(0, 1, 0, 0));
    EXPECT_EQ(set->getColorF("none").a, 1.0f);
    EXPECT_EQ(set->getColor("none").color, 0u);
    EXPECT_EQ(set->kindOf("none"), AttributeKind::Unknown);
    // Pins the number behind the kind, so inserting a kind ahead of it makes this check fail.
    EXPECT_EQ(static_cast<int>(set->kindOf("none")), 25);
    EXPECT_EQ(std::u16string(set->kindNameOf("none")), u"unknown");
    EXPECT_EQ(std::u16string(set->kindNameAt(99)), u"unknown");
    // The cast turns -1 into the largest index, which is out of range like the 99 above, and the
    // name is null.
    EXPECT_EQ(set->nameAt(static_cast<uint32_t>(-1)), nullptr);
    set->setIntAt(99, 5); // out of range: nothing
    set->addString("Name", "n");
    EXPECT_FALSE(set->contains("name"));

    set->addBox3D("Box", box3d<float>());
    set->setBox3D("Box", box3d<float>({1, 1, 1}, {2, 2, 2}));
    EXPECT_EQ(set->getBox3D("Box").maxEdge.x, 2.0f);

    // The size includes the terminator: four characters hold "abc". For an absent name the buffer
    // still receives an empty string, so old content does not linger.
    char small[4];
    set->addString("Long", "abcdef");
    set->getStringInto("Long", small, sizeof(small));
    EXPECT_STREQ(small, "abc");
    set->getStringInto("absent", small, sizeof(small));
    EXPECT_STREQ(small, "");
    char16_t wide[8];
    // Here the size counts characters, not bytes. Eight bytes would leave room for three letters
    // and the terminator.
    set->getStringWInto("Long", wide, 8);
    EXPECT_EQ(std::u16string(wide), u"abcdef");

    const char* literals[] = {"a", "B", nullptr};
    set->addEnum("E", 1, literals);
    EXPECT_STREQ(set->getEnum("E"), "B");
    // The index is looked up in the list passed in, not in the attribute's own literals, so the
    // same attribute gives 1 here and -1 with the lower-case list.
    EXPECT_EQ(set->getEnumIndex("E", literals), 1);
    const char* lower[] = {"a", "b", nullptr};
    EXPECT_EQ(set->getEnumIndex("E", lower), -1); // strcmp: case matters
    array<stringc> out;
    set->getEnumLiterals("E", out);
    EXPECT_EQ(out.size(), 2u);
    array<stringc> untouched;
    // For an attribute that is not an enum the output list receives nothing.
    set->getEnumLiterals("Long", untouched);
    EXPECT_EQ(untouched.size(), 0u);
}

namespace {

// Writes a set into a memory block and reads it back into another set.
struct XmlRoundTrip {
    // The whole trip runs in the constructor. The written length is read from the file position
    // before the file is dropped, and the second file covers just that many bytes, so the reader
    // does not run into the unused rest of the buffer. The reader is kept as a member and dropped
    // together with the target.
    explicit XmlRoundTrip(CAttributes* source, vxr::IVideoDriver* driver = nullptr) : target(new CAttributes(driver))
    {
        CMemoryFile* out = openMemoryFile(buffer, sizeof(buffer), stringw(u"set.xml"), false);
        auto* writer = new CXMLWriter(out);
        ok = source->writeXml(writer, true);
        length = out->getPos();
        writer->drop();
        out->drop();
        CMemoryFile* in = openMemoryFile(buffer, length, stringw(u"set.xml"), false);
        reader = openXmlReader(in);
        in->drop();
        readOk = target->readXml(reader);
    }
    ~XmlRoundTrip()
    {
        reader->drop();
        target->drop();
    }
    std::u16string text() const
    {
        // The text begins two bytes into the buffer and takes two bytes per character, so both the
        // start and the length are adjusted before the bytes are viewed as UTF-16.
        return std::u16string(reinterpret_cast<const char16_t*>(buffer + 2), static_cast<size_t>(length - 2) / 2);
    }
    char buffer[1 << 16] = {};
    int32_t length = 0;
    bool ok = false;
    bool readOk = false;
    CAttributes* target;
    IXMLReader* reader = nullptr;
};

} // namespace

TEST(AttributeSet, XmlFormAndRoundTrip)
{
    Owned<CAttributes> set;
    set->addInt("Id", 7);
    set->addVector3D("Position", vector3d<float>(1, 2, 3));
    {
        // The inner scope ends this trip before the set is filled further. The comparison is on
        // the exact form: tabs, CRLF line ends, the name before the value, and the attributes in
        // insertion order.
        XmlRoundTrip rt(set.a);
        EXPECT_EQ(rt.text(), u"<?xml version=\"1.0\"?>\r\n<attributes>\r\n"
                             u"\t<int name=\"Id\" value=\"7\" />\r\n"
                             u"\t<vector3d name=\"Position\" value=\"1.000000, 2.000000, 3.000000\" />\r\n"
                             u"</attributes>\r\n");
    }

    auto* driver = new FakeDriver;
    const char* literals[] = {"x", "y", nullptr};
    int local = 0;
    set->addFloat("F", 1.23456789f);
    // Non-Latin letters together with &, < and > check that the text is escaped on writing and
    // restored on reading.
    set->addString("S", "Кафе & <бар>");
    set->addBool("B", true);
    set->addEnum("E", "y", literals);
    set->addColor("C", SColor32(0x80FF0000u));
    set->addColorF("CF", SColorFloat(0.5f, 0.25f, 1.0f, 1.0f));
    set->addPosition2D("P", position2di(-3, 4));
    set->addRect("R", recti(1, 2, 3, 4));
    set->addQuaternion("Q", quaternion(0, 0, 0, 1));
    set->addBox3D("Bx", box3d<float>({-1, -2, -3}, {1, 2, 3}));
    set->addPlane("Pl", plane3d<float>({0, 0, 1}, 5));
    set->addLine2D("L2", line2d<float>{1, 2, 3, 4});
    set->addLine3D("L3", line3d<float>{1, 2, 3, 4, 5, 6});
    set->addMatrix("M", CMatrix4<float>());
    const uint8_t bytes[] = {1, 2, 254};
    set->addBinary("Bin", bytes, 3);
    set->addUserPointer("U", &local);
    textArray texts;
    texts.push_back(stringw(u"a"));
    texts.push_back(stringw(u"b"));
    set->addTextArray("T", texts);
    auto* tex = static_cast<vxr::ITexture*>(driver->getTextureByName(stringw(u"Road.png")));
    set->addTexture("Tex", tex);

    XmlRoundTrip rt(set.a, driver);
    ASSERT_TRUE(rt.ok);
    ASSERT_TRUE(rt.readOk);
    CAttributes* back = rt.target;
    // Every kind but the user pointer comes back, in order.
    ASSERT_EQ(back->count(), set->count() - 1);
    // Index i walks the source and j the set read back. Only compared entries advance j, so after
    // the skipped pointer j trails i by one.
    for (uint32_t i = 0, j = 0; i < set->count(); ++i) {
        if (set->kindAt(i) == AttributeKind::UserPointer)
            continue;
        EXPECT_STREQ(back->nameAt(j), set->nameAt(i));
        EXPECT_EQ(back->kindAt(j), set->kindAt(i)) << set->nameAt(i);
        EXPECT_EQ(txt(back->getStringWAt(j)), txt(set->getStringWAt(i))) << set->nameAt(i);
        ++j;
    }
    // The file holds six decimals, so 1.23456789 comes back as 1.234568.
    EXPECT_FLOAT_EQ(back->getFloat("F"), 1.234568f);
    // The string was added as a narrow one but returns as a wide one; only its content is
    // preserved, not its form.
    EXPECT_TRUE(static_cast<CStringAttribute*>(back->attributeAt(static_cast<uint32_t>(back->indexOf("S"))))->IsStringW);
    EXPECT_EQ(std::u16string(back->getStringW("S").c_str()), u"Кафе & <бар>");
    EXPECT_STREQ(back->getEnum("E"), "y");
    array<stringc> lits;
    // The chosen text survives the trip, but the list of allowed literals is not restored.
    back->getEnumLiterals("E", lits);
    EXPECT_EQ(lits.size(), 0u);
    EXPECT_EQ(back->getColor("C").color, 0x80FF0000u);
    // Reading looks the texture up by name in the same driver, whose map returns the same object,
    // so pointers can be compared.
    EXPECT_EQ(back->getTexture("Tex"), tex);
    EXPECT_EQ(back->getTextArray("T").size(), 2u);
    uint8_t got[3] = {};
    back->getBinary("Bin", got, 3);
    EXPECT_EQ(got[2], 254);
    EXPECT_FALSE(back->contains("U"));
    EXPECT_NE(rt.text().find(u"<stringwarray name=\"T\" count=\"2\" value0=\"a\" value1=\"b\" />"), std::u16string::npos);

    // Without a driver the texture does not come back.
    XmlRoundTrip noDriver(set.a);
    EXPECT_EQ(noDriver.target->getTexture("Tex"), nullptr);
    driver->drop();
}

TEST(AttributeSet, ReadingOddDocuments)
{
    // Reads one document into the given set. With currentOnly the element to read is the one the
    // reader stands on, so the reader is first moved onto the document's first node.
    auto read = [](const char* doc, CAttributes* into, bool currentOnly) {
        QByteArray bytes(doc);
        CMemoryFile* f = openMemoryFile(bytes.data(), bytes.size(), stringw(u"d.xml"), false);
        IXMLReader* r = openXmlReader(f);
        if (currentOnly)
            r->read();
        const bool ok = into->readXml(r, currentOnly);
        r->drop();
        f->drop();
        return ok;
    };
    Owned<CAttributes> set;
    set->addInt("old", 1);
    // A wrong element name is refused, but by then the old content is gone: a failed read leaves
    // an empty set, not the previous one.
    EXPECT_FALSE(read("<other><int name='a' value='1'/></other>", set.a, true));
    EXPECT_EQ(set->count(), 0u);
    // Two entries are expected. The floatlist and unknownkind elements are skipped, the int
    // without a name is stored under an empty name, and the int after the closing tag is not
    // reached. The array keeps its declared three entries, with the third empty.
    EXPECT_TRUE(read("<attributes><stringwarray name='t' count='3' value0='a' value1='b'/>"
                     "<floatlist name='x' value='1'/><unknownkind/><int value='4'/></attributes><int name='after'/>",
                     set.a, true));
    ASSERT_EQ(set->count(), 2u);
    const textArray t = set->getTextArray("t");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[2].empty());
    EXPECT_EQ(set->getInt(""), 4);
    // A huge count does not make a huge array.
    EXPECT_TRUE(read("<attributes><stringwarray name='t' count='2000000000' value0='a'/></attributes>", set.a, false));
    EXPECT_LE(set->getTextArray("t").size(), 3u);
    EXPECT_FALSE(set->readXml(nullptr));
    EXPECT_FALSE(set->writeXml(nullptr));
}

TEST(AttributeSet, MadeByTheFileSystem)
{
    IFileSystem* fs = createFileSystem();
    // Installs the function that createAttributes goes through. It takes no file system, so the
    // setting is shared state, and clearing it below affects the instance already created.
    registerAttributeSets();
    IAttributes* set = fs->createAttributes();
    ASSERT_NE(set, nullptr);
    set->addInt("x", 1);
    // The caller owns the only reference and has to drop it.
    EXPECT_EQ(set->getReferenceCount(), 1);
    set->drop();
    setAttributesCreator(nullptr);
    EXPECT_EQ(fs->createAttributes(), nullptr);
    fs->drop();
}
