#include "app/document/text_check.h"

#include <pybind11/embed.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "fsm/action.h"
#include "fsm/script_factory.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/transition.h"
#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "script/machine_loader.h"
#include "script/script_engine.h"
#include "script/script_report.h"
#include "sim/point_of_interest.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace py = pybind11;

namespace {

class cCheckedAction : public cAction {
public:
    cCheckedAction(const std::shared_ptr<cState>& state, std::string name)
        : cAction(state), m_name(std::move(name)) {}
    std::string GetDescription() const override { return "Python " + m_name; }

private:
    std::string m_name;
};

class cCheckedTransition : public cTransition {
public:
    cCheckedTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                       std::string name)
        : cTransition(source, target), m_name(std::move(name)) {}
    bool ShouldTransition() override { return false; }
    std::string GetDescription() const override { return "Python " + m_name; }

private:
    std::string m_name;
};

// Compiles each Python block where the engine's factory would run it, and stands in for its objects, so
// the reader goes on past a block that does not compile and every block of the file gets its say.
class cCompilingFactory : public cScriptFactory {
public:
    cCompilingFactory(bool compile, std::vector<TextFinding>& findings)
        : m_compile(compile), m_findings(findings) {}

    bool RunScript(const std::string& name, const std::string& code) override {
        const cScriptSite site = script_detail::LocateScript(name, code);
        if (!m_compile) {
            return true;
        }
        try {
            py::module_::import("builtins").attr("compile")(py::bytes(code), name, "exec");
        } catch (py::error_already_set& error) {
            TextFinding finding;
            int scriptLine = 1;
            if (error.matches(PyExc_SyntaxError)) {
                const py::object value = error.value();
                finding.message = py::str(value.attr("msg")).cast<std::string>();
                if (!value.attr("lineno").is_none()) {
                    scriptLine = value.attr("lineno").cast<int>();
                }
                if (!value.attr("offset").is_none()) {
                    finding.column = value.attr("offset").cast<int>();
                }
            } else {
                finding.message = py::str(error.value()).cast<std::string>();
            }
            finding.message = "class " + name + ": " + finding.message;
            finding.line = site.codeLine > 0 ? site.FileLine(scriptLine) : 0;
            m_findings.push_back(std::move(finding));
        }
        return true;
    }

    std::shared_ptr<cAction> CreateAction(const std::shared_ptr<cState>& owner, const std::string& className,
                                          const std::string&) override {
        return std::make_shared<cCheckedAction>(owner, className);
    }

    std::shared_ptr<cTransition> CreateTransition(const std::shared_ptr<cState>& source,
                                                  const std::shared_ptr<cState>& target,
                                                  const std::string& className, const std::string&) override {
        return std::make_shared<cCheckedTransition>(source, target, className);
    }

private:
    bool m_compile;
    std::vector<TextFinding>& m_findings;
};

// The engine's factory is the reader's again however the check ends.
class cFactorySwap {
public:
    explicit cFactorySwap(cScriptFactory* factory) : m_previous(GetScriptFactory()) { SetScriptFactory(factory); }
    ~cFactorySwap() { SetScriptFactory(m_previous); }
    cFactorySwap(const cFactorySwap&) = delete;
    cFactorySwap& operator=(const cFactorySwap&) = delete;

private:
    cScriptFactory* m_previous;
};

TextFinding FromDiagnostic(const Diagnostic& diagnostic) {
    TextFinding finding;
    finding.severity = diagnostic.severity;
    finding.line = diagnostic.line;
    finding.column = diagnostic.column;
    const std::string place = DescribePlace(diagnostic);
    finding.message = place.empty() ? diagnostic.message : diagnostic.message + " (" + place + ")";
    return finding;
}

void SortFindings(std::vector<TextFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const TextFinding& a, const TextFinding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
}

}  // namespace

std::vector<TextFinding> CheckMachineText(const std::string& file, const std::string& text, bool leader) {
    std::vector<TextFinding> findings;
    cCompilingFactory factory(GetScriptEngine().IsRunning(), findings);
    MachineLoadResult loaded;
    {
        const cFactorySwap swap(&factory);
        cWorld world;
        std::unique_ptr<cSquadEntity> entity;
        if (leader) {
            entity = std::make_unique<cSquadLeaderEntity>(&world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
        } else {
            entity = std::make_unique<cSquadMemberEntity>(&world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
        }
        loaded = LoadMachine(entity.get(), file, text, false);
        loaded.machine.reset();
    }
    const DiagnosticList& diagnostics = loaded.failure ? loaded.failure->diagnostics : loaded.diagnostics;
    for (const Diagnostic& diagnostic : diagnostics) {
        findings.push_back(FromDiagnostic(diagnostic));
    }
    if (loaded.failure && !HasErrors(loaded.failure->diagnostics)) {
        TextFinding finding;
        finding.line = loaded.failure->line;
        finding.message = loaded.failure->Explain();
        findings.push_back(std::move(finding));
    }
    SortFindings(findings);
    return findings;
}

std::vector<TextFinding> CheckNetworkText(const std::string& text) {
    std::vector<TextFinding> findings;
    std::istringstream in(text);
    cWaypointNetwork network;
    wpn::ReadError error;
    if (!network.Read(in, error)) {
        TextFinding finding;
        finding.line = static_cast<int>(error.line);
        finding.message = error.message;
        findings.push_back(std::move(finding));
        return findings;
    }
    in.clear();
    const std::streampos start = in.tellg();
    PointOfInterestMap points;
    if (!ReadPointsOfInterest(points, in)) {
        const std::size_t from = start < 0 ? text.size() : static_cast<std::size_t>(start);
        const std::size_t rest = text.find_first_not_of(" \t\r\n", from);
        if (rest != std::string::npos) {
            TextFinding finding;
            finding.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + rest, '\n'));
            finding.message =
                "the points of interest could not be read: expected '<pointsofinterest>' and then one '<poi>' "
                "element per point";
            findings.push_back(std::move(finding));
        }
    }
    if (points.size() < 2) {
        TextFinding finding;
        finding.severity = DiagnosticSeverity::Warning;
        finding.message = std::to_string(points.size()) +
                          " points of interest; the squad needs two to walk from one to the other";
        findings.push_back(std::move(finding));
    }
    ClearPointsOfInterest(points);
    return findings;
}
