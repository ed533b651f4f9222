#pragma once
// The application shell's module ("TarnMobile", the first of the module
// list): its Init enters the shell's screens and its default panel factory.
// The screen manager and the length-unit converter are entered by the main
// window, not here.
#include "System/Module.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace Modules {

class MTarnMobile : public System::Module {
public:
    MTarnMobile();
    void Init() override;

    // The shell's own components, each made with its default constructor, in
    // the order Init enters them (System::Module's creators of "TarnMobile",
    // where screens built in other folders add themselves too).
    static void AddComponentCreator(int order, Creator creator);
    // Drops every creator: a program that brings its own screens (a test
    // harness) starts without the shell's.
    static void ClearComponentCreators();

    static MTarnMobile& Instance();
};

} // namespace Modules

namespace Shell {

// Texts shared with other modules.
extern const QString kComplexGroupSubjectStyle; // "ComplexGroupWidget-subject"
extern const QString kFieldSeparator;           // "|"
extern const QString kKeySeparator;             // "|"
extern const std::string kParamCaption;         // "caption"
extern const std::string kParamSubject;         // "subject"
extern const std::string kParamComplexGroup;    // "complex_group"

} // namespace Shell
