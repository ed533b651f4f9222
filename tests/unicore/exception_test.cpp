/*
 * Checks that unicore::exception can be caught as std::runtime_error with its text intact, whether
 * made from a C string, std::string, QString, a null pointer or nothing.
 */
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <string>

namespace exception_test {

// What a caller that knows only the standard runtime errors sees of a throw.
std::string SeenAsRuntimeError(const std::function<void()>& thrower)
{
    // Returning a std::string copies the text before the exception object is destroyed. The
    // distinct fallback texts make a wrong type or a missing throw show up as a plain mismatch.
    try {
        thrower();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        return "(not a runtime error)";
    }
    return "(nothing thrown)";
}

TEST(Exception, IsARuntimeErrorThatCarriesItsTextUnchanged)
{
    const struct {
        std::function<void()> thrower;
        std::string text;
    } cases[] = {
        {[] { throw unicore::exception("Invalid diff file"); }, "Invalid diff file"},
        {[] { throw unicore::exception(std::string("read beyond EOF")); }, "read beyond EOF"},
        {[] { throw unicore::exception(QString::fromUtf8("Нет места на диске")); }, "Нет места на диске"},
        {[] { throw unicore::exception(static_cast<const char*>(nullptr)); }, ""},
        {[] { throw unicore::exception(); }, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeenAsRuntimeError(c.thrower), c.text);
    EXPECT_EQ(unicore::exception("can't write data").message(), "can't write data");
}

} // namespace exception_test
