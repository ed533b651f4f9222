#include "shell/ShellModule.h"

#include <map>

namespace Shell {

const QString kComplexGroupSubjectStyle = QStringLiteral("ComplexGroupWidget-subject");
const QString kFieldSeparator = QStringLiteral("|");
const QString kKeySeparator = QStringLiteral("|");
const std::string kParamCaption = "caption";
const std::string kParamSubject = "subject";
const std::string kParamComplexGroup = "complex_group";

} // namespace Shell

namespace Modules {
namespace {

std::multimap<int, MTarnMobile::Creator>& Creators()
{
    static std::multimap<int, MTarnMobile::Creator> creators;
    return creators;
}

} // namespace

MTarnMobile::MTarnMobile()
    : System::Module("TarnMobile")
{
}

void MTarnMobile::AddComponentCreator(int order, Creator creator)
{
    if (creator)
        Creators().emplace(order, creator);
}

void MTarnMobile::ClearComponentCreators()
{
    Creators().clear();
}

void MTarnMobile::Init()
{
    for (const auto& entry : Creators())
        if (System::NVComponentBase* component = entry.second())
            RegisterAndKeep(component);
}

} // namespace Modules
