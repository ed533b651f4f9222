/*
 * Parses the numbers and colours of style items and turns definitions into attribute objects.
 * CreateItemAttribute checks the rough shape with a regular expression, cuts the text at ";" and
 * picks one of three classes: a fixed default, a run-time parameter, or a function of that
 * parameter. The parsing functions share ParseAttributeValue and differ in the message they raise.
 * A parameter without a value falls back to the default at each GetValue call.
 */
#include "stylelib/item_attribute.h"

#include <regex>

namespace Map {
namespace Symbol {

namespace {

class NoParameter : public IParameterGetter<void*> {
public:
    std::optional<uint32_t> GetParameter(void*) const override { return std::nullopt; }
};

class ItemAttributeDefaultValue : public IItemAttribute<void*> {
public:
    explicit ItemAttributeDefaultValue(uint32_t value) : value_(value) {}
    uint32_t GetValue(void*) const override { return value_; }

private:
    uint32_t value_;
};

class ItemAttributeParameterValue : public IItemAttribute<void*> {
public:
    ItemAttributeParameterValue(uint32_t value, std::shared_ptr<IParameterGetter<void*>> getter)
        : value_(value), getter_(std::move(getter))
    {
    }
    uint32_t GetValue(void* context) const override
    {
        // A null getter counts as a parameter without a value, so the default is returned.
        const auto p = getter_ ? getter_->GetParameter(context) : std::nullopt;
        return p ? *p : value_;
    }

private:
    uint32_t value_;
    std::shared_ptr<IParameterGetter<void*>> getter_;
};

template <class Function>
class ItemAttributeFunctionValue : public IItemAttribute<void*> {
public:
    ItemAttributeFunctionValue(uint32_t value, std::shared_ptr<IParameterGetter<void*>> getter, Function f)
        : value_(value), getter_(std::move(getter)), f_(f)
    {
    }
    uint32_t GetValue(void* context) const override
    {
        const auto p = getter_ ? getter_->GetParameter(context) : std::nullopt;
        // The function is applied to the parameter only; the default goes out as written, even
        // when it lies below the function's minimum.
        return p ? f_(*p) : value_;
    }

private:
    uint32_t value_;
    std::shared_ptr<IParameterGetter<void*>> getter_;
    Function f_;
};

// Cuts the text at each character found in separators and drops empty pieces. Later pieces
// therefore move up: "12;;div_b(5,2)" gives "12" and "div_b(5,2)", and the function then stands
// where the parameter is expected.
std::vector<std::string> Split(const std::string& text, const std::string& separators)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // When no separator is left, end is the text's size, so start passes it and the loop ends.
        start = end + 1;
    }
    return pieces;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::shared_ptr<IParameterGetter<void*>> NoParameterSource::GetParameterGetter(const std::string&) const
{
    return std::make_shared<NoParameter>();
}

bool ParseAttributeValue(const std::string& text, uint32_t& value)
{
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7 && text.size() != 9)
            return false;
        // Six digits start with 0xFF, which the six shifts of four bits move into the top byte as
        // full opacity: "#102030" gives 0xFF102030. Eight digits bring their own top byte:
        // "#80102030" gives 0x80102030.
        uint32_t v = text.size() == 7 ? 0xFFu : 0u;
        for (size_t i = 1; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        value = v;
        return true;
    }
    // An unsigned decimal number: digits only (a sign or white space is
    // refused), at most 32 bits.
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Tested after every digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // the 64-bit sum cannot overflow, however long the text is.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

uint32_t ParseDefaultValue(const std::string& text)
{
    uint32_t v = 0;
    if (!ParseAttributeValue(text, v))
        throw WrongValueFormatException("Default value format error.");
    return v;
}

std::vector<uint32_t> ParseFunctionArguments(const std::string& text)
{
    std::vector<uint32_t> values;
    // Empty pieces are dropped by Split, so an empty text gives an empty list and no error.
    for (const std::string& piece : Split(text, ",")) {
        uint32_t v = 0;
        if (!ParseAttributeValue(piece, v))
            throw WrongValueFormatException("Function arguments format error.");
        values.push_back(v);
    }
    return values;
}

uint32_t ParsePlainAttributeValue(const std::string& text)
{
    uint32_t v = 0;
    if (!ParseAttributeValue(text, v))
        throw WrongValueFormatException("Attribute value format error.");
    return v;
}

std::shared_ptr<IItemAttribute<void*>> CreateItemAttribute(const std::string& definition, const IParameterSource& source)
{
    // Checks only how the definition begins, since the tail matches anything. "12abc" passes here
    // and is refused later by ParseDefaultValue, with a different exception.
    static const std::regex kDefinition("(([0-9]+)|(#([0-9A-Fa-f]{2}){3,4})).*", std::regex::extended);
    static const std::regex kFunction("[^;()]+\\(([0-9]+(,[0-9]+)*)?\\)", std::regex::extended);

    if (definition.empty())
        throw EmptyAttributeDefinitionException();
    if (!std::regex_match(definition, kDefinition))
        throw InvalidAttributeDefinitionException(definition);
    const std::vector<std::string> pieces = Split(definition, ";");
    // The first piece exists and is the text before the first ";", because the pattern demands a
    // digit or "#" at the start.
    const uint32_t value = ParseDefaultValue(pieces[0]);
    // Reading the first character is fine because Split returns no empty piece. A second piece
    // without "$" is ignored and leaves the plain default.
    if (pieces.size() < 2 || pieces[1][0] != '$')
        return std::make_shared<ItemAttributeDefaultValue>(value);
    auto getter = source.GetParameterGetter(pieces[1].substr(1));
    if (pieces.size() < 3)
        return std::make_shared<ItemAttributeParameterValue>(value, getter);
    const std::string& function = pieces[2];
    // A function that is malformed or unknown, or has the wrong number of arguments, also drops
    // the parameter: the attribute becomes the fixed default, not the bare parameter value.
    if (!std::regex_match(function, kFunction))
        return std::make_shared<ItemAttributeDefaultValue>(value);
    // "div_b(1000,2)" splits into "div_b" and "1000,2"; "div_b()" gives one piece only and ends in
    // the default.
    const std::vector<std::string> parts = Split(function, "()");
    if (parts.size() < 2 || parts[0] != "div_b")
        return std::make_shared<ItemAttributeDefaultValue>(value);
    const std::vector<uint32_t> args = ParseFunctionArguments(parts[1]);
    if (args.size() != 2)
        return std::make_shared<ItemAttributeDefaultValue>(value);
    if (args[0] == 0)
        throw WrongValueFormatException("Function arguments format error.");
    // With "12;$scale;div_b(1000,2)" a parameter of 5000 gives 5, one of 1500 gives 1 and is
    // raised to the minimum 2, and a missing parameter gives 12.
    return std::make_shared<ItemAttributeFunctionValue<FunctionDivB>>(value, getter, FunctionDivB{args[0], args[1]});
}

} // namespace Symbol
} // namespace Map
