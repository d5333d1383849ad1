// The diagram's edits of a state-machine file's text (fsm/stm_edit.h) on any text: the first byte chooses the
// edit and two more the states it is about, the rest is the file. An edit either says why it cannot be made
// and changes nothing, or its changes give exactly its text; and when the reader takes the file, it takes the
// edited one too, with one state more, one fewer or as many.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "fsm/action.h"
#include "fsm/script_factory.h"
#include "fsm/state_machine.h"
#include "fsm/stm_edit.h"
#include "fsm/transition.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every script runs and makes an element that does nothing, so the reader judges only the file's structure.
class cNoScripts : public cScriptFactory {
public:
    bool RunScript(const std::string&, const std::string&) override { return true; }
    std::shared_ptr<cAction> CreateAction(const std::shared_ptr<cState>& owner, const std::string&,
                                          const std::string&) override {
        return std::make_shared<cAction>(owner);
    }
    std::shared_ptr<cTransition> CreateTransition(const std::shared_ptr<cState>& source,
                                                  const std::shared_ptr<cState>& target, const std::string&,
                                                  const std::string&) override {
        return std::make_shared<cTransition>(source, target);
    }
};

// The number of states the reader makes of `text`, or -1 when it does not take it.
long Read(const std::string& text) {
    cStateMachine machine;
    std::istringstream in(text);
    return machine.Load(in) ? static_cast<long>(machine.GetStates().size()) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    static cNoScripts factory;
    SetScriptFactory(&factory);
    const std::uint8_t edit = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::vector<std::string> names = StmStateNames(text);
    const auto pick = [&](std::uint8_t byte) {
        return names.empty() ? std::string("A") : names[byte % names.size()];
    };
    const std::string one = pick(data[1]);
    const std::string other = pick(data[2]);
    StmEditResult result;
    long change = 0;
    switch (edit % 7) {
        case 0:
            result = StmAddState(text, "Fuzzed", edit & 0x80 ? "-2.5e1" : "0");
            change = 1;
            break;
        case 1:
            result = StmRenameState(text, one, "Fuzzed");
            break;
        case 2:
            result = StmDeleteState(text, one);
            change = -1;
            break;
        case 3:
            result = StmAddTransition(text, one, other, {">=", "1", "", ""});
            break;
        case 4:
            result =
                StmAddTransition(text, one, other, {"Python", "", "Fuzzed", StmTransitionTemplate("Fuzzed")});
            break;
        case 5:
            result =
                StmAddAction(text, one, static_cast<StmActionSlot>((edit >> 3) % 3), {"Add", "0.5", "", ""});
            break;
        default:
            result =
                StmAddAction(text, one, StmActionSlot::kExit, {"Python", "", "Fuzzed", "print('\\n')\r\n"});
            break;
    }
    if (!result.Ok()) {
        Check(result.changes.empty() && result.text.empty());
    } else {
        std::string applied = text;
        std::size_t end = applied.size();
        for (auto it = result.changes.rbegin(); it != result.changes.rend(); ++it) {
            Check(it->begin <= it->end && it->end <= end);
            applied.replace(it->begin, it->end - it->begin, it->text);
            end = it->begin;
        }
        Check(applied == result.text);
        const long before = Read(text);
        if (before >= 0) {
            Check(Read(result.text) == before + change);
        }
    }
    SetScriptFactory(nullptr);
    return 0;
}
