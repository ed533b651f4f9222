/*
 * Writes UTF-16 text as UTF-8 to standard error, but only while a tracer is attached. Narrow text
 * is widened by WriteDebugOutput and goes through the installed service, whose default checks the
 * process status and converts the text before writing.
 */
#include "platform/debug_output.h"

#include <fstream>
#include <sstream>

#include <stdio.h>

namespace platform {
namespace {

bool DebuggerAttached()
{
    // Read anew for each write, so a debugger that attaches or leaves later is noticed. An
    // unreadable file counts as no debugger.
    std::ifstream in("/proc/self/status");
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    return TracerInStatus(text.str());
}

class StandardErrorOutput : public IDebugOutput {
public:
    void Write(const std::u16string& text) override
    {
        if (!DebuggerAttached())
            return;
        const std::string utf8 = Utf16ToUtf8(text);
        fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
};

ServiceSlot<IDebugOutput>& Slot()
{
    static ServiceSlot<IDebugOutput>* const slot = new ServiceSlot<IDebugOutput>([]() -> std::shared_ptr<IDebugOutput> {
        return std::make_shared<StandardErrorOutput>();
    });
    return *slot;
}

void AppendUtf8(std::string& out, char32_t c)
{
    // The ranges select one to four bytes, with six bits in each continuation byte. U+20AC takes
    // the three-byte branch and gives E2 82 AC.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::shared_ptr<IDebugOutput> DebugOutput()
{
    return Slot().Get();
}

std::shared_ptr<IDebugOutput> InstallDebugOutput(std::shared_ptr<IDebugOutput> output)
{
    return Slot().Install(std::move(output));
}

void WriteDebugOutput(const char* text)
{
    if (!text)
        return;
    std::u16string wide;
    // The cast through unsigned char prevents sign extension where char is signed: byte 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (const char* p = text; *p; ++p)
        wide.push_back(char16_t(static_cast<unsigned char>(*p)));
    DebugOutput()->Write(wide);
}

bool TracerInStatus(const std::string& status)
{
    static const char kKey[] = "TracerPid:";
    std::size_t at = 0;
    // The key counts only at the start of a line; the same text inside another field's value is
    // skipped.
    while ((at = status.find(kKey, at)) != std::string::npos) {
        if (at == 0 || status[at - 1] == '\n')
            break;
        at += sizeof kKey - 1;
    }
    if (at == std::string::npos)
        return false;
    std::size_t i = at + sizeof kKey - 1;
    while (i < status.size() && (status[i] == ' ' || status[i] == '\t'))
        ++i;
    // One non-zero digit is enough, so the number is never converted and cannot overflow: "0"
    // gives false, "1204" gives true at its first digit.
    for (; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i)
        if (status[i] != '0')
            return true;
    return false;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment then steps over the low half.
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace platform
