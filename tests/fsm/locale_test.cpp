#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/transition.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

namespace {

// Everything the machines write and read, as one text: the file is read, started and stepped, then every
// description, both diagram texts and the action lists in file form.
std::string WhatTheMachinesWriteAndRead() {
    const std::string file =
        "<states> Idle Alert </states>\n<state> Idle 1234.5\n<enter_action> Add 0.25\n"
        "<iterate_action> Multiply 1.5e3\n<exit_action> InverseDivide -2.5\n<trans> >= Alert 1234567.125\n"
        "<trans> != Nowhere 1,5\n</state>\n<state> Alert -0.5e1 </state>\n";
    std::string out;
    DiagnosticList diagnostics;
    cSquadStateMachine squad(nullptr);
    std::istringstream in(file);
    out += squad.Load(in, diagnostics) ? "loaded\n" : "not loaded\n";
    for (const Diagnostic& d : diagnostics) {
        out += FormatDiagnostic("f.stm", d) + "\n";
    }
    cStateMachine plain;
    out += fsm_test::LoadText(
               plain, file.substr(0, file.find("<trans> !=")) + "</state>\n<state> Alert -0.5e1 </state>")
               ? "loaded\n"
               : "not loaded\n";
    for (cStateMachine* machine : {static_cast<cStateMachine*>(&squad), &plain}) {
        machine->Start();
        machine->Update();
        machine->WriteDot(out);
        for (const auto& state : machine->GetStates()) {
            for (const ActionList* list :
                 {&state->GetEnterActions(), &state->GetIterateActions(), &state->GetExitActions()}) {
                for (const auto& action : *list) {
                    out += action->GetDescription() + "\n";
                }
                std::ostringstream written;
                state->WriteActions(written, *list, "iterate");
                out += written.str();
            }
            for (const auto& transition : state->GetTransitions()) {
                out += transition->GetDescription() + "\n";
            }
        }
    }
    return out;
}

// The process under German number formatting (decimal comma, '.' grouping), both for the C library and as
// the C++ global locale that new streams take; the previous locales come back at the end.
class cGermanNumbers {
public:
    cGermanNumbers() : m_previousC(std::setlocale(LC_ALL, nullptr)), m_previousCpp(std::locale()) {
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (m_active) {
            std::locale::global(std::locale("de_DE.UTF-8"));
        }
    }
    ~cGermanNumbers() {
        std::locale::global(m_previousCpp);
        std::setlocale(LC_ALL, m_previousC.c_str());
    }
    bool Active() const { return m_active; }

private:
    std::string m_previousC;
    std::locale m_previousCpp;
    bool m_active = false;
};

TEST(Locale, MachinesWriteAndReadTheSameUnderGermanNumbersAsUnderC) {
    const std::string c = WhatTheMachinesWriteAndRead();
    ASSERT_NE(c.find("Add 0.250 to Value"), std::string::npos) << c;
    std::string german;
    {
        const cGermanNumbers guard;
        ASSERT_TRUE(guard.Active()) << "the de_DE.UTF-8 locale is missing; tools/setup.sh makes it";
        // The locale really is German: without care, numbers would come out with a comma.
        char text[32];
        std::snprintf(text, sizeof text, "%0.3f", 1.5);
        ASSERT_STREQ(text, "1,500");
        std::ostringstream stream;
        stream << 1234.5;
        ASSERT_EQ(stream.str(), "1.234,5");
        german = WhatTheMachinesWriteAndRead();
    }
    EXPECT_EQ(german, c);
}

}  // namespace
