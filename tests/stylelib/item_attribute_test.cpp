/*
 * Checks how attribute text of a style library becomes a number, first as plain values and
 * argument lists, then as full definitions. A definition has the form default;$parameter;function,
 * and CreateItemAttribute turns it into an attribute whose value is worked out later from a
 * context pointer. The local getter and source stand in for the real parameters: the pointer leads
 * to the number itself, so one attribute can be evaluated against several numbers. ErrorOf turns a
 * thrown exception into its message, which lets accepted and rejected inputs share one table.
 */
#include "stylelib/item_attribute.h"

#include <gtest/gtest.h>

using namespace Map::Symbol;

namespace {

// Getters that yield the number stored behind the context, or nothing for a
// null context.
class ContextGetter : public IParameterGetter<void*> {
public:
    // The pointer must lead to a live uint32_t, as the cast is unchecked; null means the parameter
    // has no value.
    std::optional<uint32_t> GetParameter(void* context) const override
    {
        if (!context)
            return std::nullopt;
        return *static_cast<uint32_t*>(context);
    }
};

// Hands out a getter whatever the name and records the name, so a test can see what the parser
// asked for. The record is mutable because GetParameterGetter is const.
class ContextSource : public IParameterSource {
public:
    std::shared_ptr<IParameterGetter<void*>> GetParameterGetter(const std::string& name) const override
    {
        asked.push_back(name);
        return std::make_shared<ContextGetter>();
    }
    mutable std::vector<std::string> asked;
};

// Exceptions not derived from std::exception pass through.
template <class F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(ItemAttribute, PlainValues)
{
    // Decimal text must be digits from end to end and fit 32 bits, so 4294967296 fails by one and
    // a sign or leading space is refused. Colours take six or eight hex digits; six get an opaque
    // alpha, so #ff0000 becomes 0xFFFF0000.
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {"4294967295", true, 0xFFFFFFFFu},
        {"4294967296", false, 0},
        {"12px", false, 0},
        {" 12", false, 0},
        {"+12", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"#ff0000", true, 0xFFFF0000u},
        {"#80Ff0000", true, 0x80FF0000u},
        {"#00000000", true, 0},
        {"#FFFFFF", true, 0xFFFFFFFFu},
        {"#1234567", false, 0},
        {"#12345", false, 0},
        {"#12345g", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(ParseAttributeValue(c.text, v), c.ok) << c.text;
        // A refused text leaves v unchecked: the table promises nothing about the output then.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(ParsePlainAttributeValue(c.text), c.value);
        } else {
            EXPECT_EQ(ErrorOf([&] { ParsePlainAttributeValue(c.text); }), "Attribute value format error.") << c.text;
        }
    }
    // Empty fields are skipped, so stray commas do no harm, but a field that is not a number
    // rejects the whole list.
    EXPECT_EQ(ParseFunctionArguments(",1,,2,"), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ErrorOf([] { ParseFunctionArguments("1,x"); }), "Function arguments format error.");
}

TEST(ItemAttribute, DefinitionGrammar)
{
    uint32_t tenThousand = 10000, thousand = 1000;
    // A malformed default or a bad div_b argument throws, yet an unknown function, a wrong
    // argument count or a space between arguments is accepted and pins the value to the default.
    // For div_b(1000,2), 10000 gives 10000 / 1000 = 10, while 1000 gives 1, which is raised to the
    // second argument, 2.
    struct Case {
        const char* definition;
        std::string error;      // empty when the definition is accepted
        uint32_t withNothing;   // value for a getter without a value
        uint32_t with10000;     // value for a getter yielding 10000
        uint32_t with1000;      // value for a getter yielding 1000
    } cases[] = {
        {"", "Attribute has empty value definition", 0, 0, 0},
        {"abc", "abc", 0, 0, 0},
        {"#12", "#12", 0, 0, 0},
        {"$p", "$p", 0, 0, 0},
        {"4294967296", "Default value format error.", 0, 0, 0},
        {"#1234567", "Default value format error.", 0, 0, 0},
        {"12px", "Default value format error.", 0, 0, 0},
        {"5;$p;div_b(99999999999,1)", "Function arguments format error.", 0, 0, 0},
        {"5;$p;div_b(0,1)", "Function arguments format error.", 0, 0, 0},
        {"4", "", 4, 4, 4},
        {"#ff0000", "", 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u},
        {"#80ff0000", "", 0x80FF0000u, 0x80FF0000u, 0x80FF0000u},
        {"3;$scale", "", 3, 10000, 1000},
        {"5;;$p", "", 5, 10000, 1000},
        {"5;$p;", "", 5, 10000, 1000},
        {"5;x", "", 5, 5, 5},
        {"5;x;$p", "", 5, 5, 5},
        {"5;$p;nonsense", "", 5, 5, 5},
        {"5;$p;div_b(4)", "", 5, 5, 5},
        {"5;$p;div_b()", "", 5, 5, 5},
        {"5;$p;div_b(4,1,2)", "", 5, 5, 5},
        {"5;$p;mul(4,1)", "", 5, 5, 5},
        {"5;$p;div_b(4, 1)", "", 5, 5, 5},
        {"5;$p;div_b(1000,2)", "", 5, 10, 2},
        {"12;$scale;div_b(1000,2);ignored", "", 12, 10, 2},
        {"5;$p;div_b(1,0)", "", 5, 10000, 1000},
    };
    for (const auto& c : cases) {
        ContextSource source;
        std::shared_ptr<IItemAttribute<void*>> attribute;
        EXPECT_EQ(ErrorOf([&] { attribute = CreateItemAttribute(c.definition, source); }),
                  c.error.empty() ? "(no error)" : c.error)
            << c.definition;
        // A throwing definition never assigns the pointer, so there is nothing to evaluate.
        if (!attribute)
            continue;
        // The null context makes the getter return nothing, which brings out the default.
        EXPECT_EQ(attribute->GetValue(nullptr), c.withNothing) << c.definition;
        EXPECT_EQ(attribute->GetValue(&tenThousand), c.with10000) << c.definition;
        EXPECT_EQ(attribute->GetValue(&thousand), c.with1000) << c.definition;
    }
}

TEST(ItemAttribute, ErrorTypesAndTheSourceWithoutValues)
{
    NoParameterSource none;
    EXPECT_THROW(CreateItemAttribute("", none), EmptyAttributeDefinitionException);
    EXPECT_THROW(CreateItemAttribute("x", none), InvalidAttributeDefinitionException);
    EXPECT_THROW(CreateItemAttribute("12px", none), WrongValueFormatException);
    uint32_t big = 10000;
    // The context holds 10000, but this source supplies no values, so the result is the default 12
    // and not 10.
    EXPECT_EQ(CreateItemAttribute("12;$scale;div_b(1000,2)", none)->GetValue(&big), 12u);

    ContextSource source;
    CreateItemAttribute("3;$scale", source);
    // The source is asked for the name without its dollar sign, and just once.
    EXPECT_EQ(source.asked, std::vector<std::string>{"scale"});

    EXPECT_STREQ(vxe::MissedMandatoryAttributeException("font").what(), "Missed mandatory attribute with name :font");
    EXPECT_STREQ(vxe::InvalidElementReferenceException("raster_ref", "pin").what(),
                 "Reference 'raster_ref=\"pin\"' to unexisting item.");
}
