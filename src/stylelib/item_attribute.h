#pragma once
// Numeric and colour attributes of style-library items: plain values
// ("12", "#RRGGBB", "#AARRGGBB") and definitions with a default value, an
// optional run-time parameter and an optional function of it
// ("12;$scale;div_b(1000,2)").
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Map {
namespace Symbol {

template <class Context>
class IItemAttribute {
public:
    virtual ~IItemAttribute() = default;
    virtual uint32_t GetValue(Context context) const = 0;
};

template <class Context>
class IParameterGetter {
public:
    virtual ~IParameterGetter() = default;
    virtual std::optional<uint32_t> GetParameter(Context context) const = 0;
};

// Turns a parameter name into its getter.
class IParameterSource {
public:
    virtual ~IParameterSource() = default;
    virtual std::shared_ptr<IParameterGetter<void*>> GetParameterGetter(const std::string& name) const = 0;
};

// A source whose getters never have a value.
class NoParameterSource : public IParameterSource {
public:
    std::shared_ptr<IParameterGetter<void*>> GetParameterGetter(const std::string& name) const override;
};

// v / divisor when that exceeds the minimum, else the minimum. A divisor of
// 0 is refused when the attribute is made.
struct FunctionDivB {
    uint32_t divisor;
    uint32_t minimum;
    uint32_t operator()(uint32_t v) const
    {
        const uint32_t q = v / divisor;
        return q > minimum ? q : minimum;
    }
};

class EmptyAttributeDefinitionException : public std::runtime_error {
public:
    EmptyAttributeDefinitionException() : std::runtime_error("Attribute has empty value definition") {}
};

class InvalidAttributeDefinitionException : public std::runtime_error {
public:
    explicit InvalidAttributeDefinitionException(const std::string& definition) : std::runtime_error(definition) {}
};

class WrongValueFormatException : public std::runtime_error {
public:
    explicit WrongValueFormatException(const std::string& message) : std::runtime_error(message) {}
};

// The value syntax; false for a malformed text.
bool ParseAttributeValue(const std::string& text, uint32_t& value);
uint32_t ParseDefaultValue(const std::string& text);       // "Default value format error."
std::vector<uint32_t> ParseFunctionArguments(const std::string& text); // "Function arguments format error."
uint32_t ParsePlainAttributeValue(const std::string& text); // "Attribute value format error."

// Makes the attribute of a definition. Raises the exceptions above; a
// div_b with the divisor 0 raises "Function arguments format error.".
std::shared_ptr<IItemAttribute<void*>> CreateItemAttribute(const std::string& definition, const IParameterSource& source);

} // namespace Symbol
} // namespace Map

namespace vxe {

class MissedMandatoryAttributeException : public std::runtime_error {
public:
    explicit MissedMandatoryAttributeException(const std::string& name)
        : std::runtime_error("Missed mandatory attribute with name :" + name)
    {
    }
};

class InvalidElementReferenceException : public std::runtime_error {
public:
    InvalidElementReferenceException(const std::string& name, const std::string& value)
        : std::runtime_error("Reference '" + name + "=\"" + value + "\"' to unexisting item.")
    {
    }
};

} // namespace vxe
