/*
 * Keeps the shell's creators under the key "TarnMobile" in the base class's lists; adding and
 * clearing must use the same key.
 */
#include "shell/ShellModule.h"

namespace Shell {

// Constructed at static initialisation, so static objects in other source files must not rely on
// these being ready.
const QString kComplexGroupSubjectStyle = QStringLiteral("ComplexGroupWidget-subject");
const QString kFieldSeparator = QStringLiteral("|");
const QString kKeySeparator = QStringLiteral("|");
const std::string kParamCaption = "caption";
const std::string kParamSubject = "subject";
const std::string kParamComplexGroup = "complex_group";

} // namespace Shell

namespace Modules {

MTarnMobile::MTarnMobile()
    : System::Module("TarnMobile")
{
}

void MTarnMobile::AddComponentCreator(int order, Creator creator)
{
    System::Module::AddComponentCreator("TarnMobile", order, creator);
}

void MTarnMobile::ClearComponentCreators()
{
    System::Module::ClearComponentCreators("TarnMobile");
}

void MTarnMobile::Init()
{
    RegisterAddedComponents();
}

} // namespace Modules
