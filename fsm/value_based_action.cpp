#include "fsm/value_based_action.h"

#include "fsm/number_text.h"

#include <array>
#include <typeinfo>

namespace {

using Maker = std::shared_ptr<cValueBasedAction> (*)(const std::shared_ptr<cState>&, float);

// Per row of the table: its class's type record and how to make one.
struct RowClass {
    const std::type_info* type;
    Maker make;
};

template <std::size_t... Rows>
constexpr std::array<RowClass, sizeof...(Rows)> MakeRowClasses(std::index_sequence<Rows...>) {
    return {RowClass{&typeid(cValueAction<Rows>),
                     [](const std::shared_ptr<cState>& state, float operand) -> std::shared_ptr<cValueBasedAction> {
                         return std::make_shared<cValueAction<Rows>>(state, operand);
                     }}...};
}

constexpr std::array<RowClass, kValueBasedActionKindCount> kRowClasses =
    MakeRowClasses(std::make_index_sequence<kValueBasedActionKindCount>());

}  // namespace

std::string DescribeValueBasedAction(const ValueBasedActionKind& kind, float operand) {
    std::string text(kind.before);
    text += FormatNumber(operand);
    text += kind.after;
    return text;
}

cValueBasedAction::cValueBasedAction(const std::shared_ptr<cState>& state, float operand)
    : cAction(state), m_operand(operand) {}

cValueBasedAction::~cValueBasedAction() = default;

void cValueBasedAction::Execute() {}

std::string cValueBasedAction::GetDescription() const {
    return "Value based Action";
}

const ValueBasedActionKind* cValueBasedAction::GetKind() const {
    return nullptr;
}

std::shared_ptr<cValueBasedAction> MakeValueBasedAction(const std::string& kind,
                                                        const std::shared_ptr<cState>& state, float operand) {
    const std::size_t row = ValueBasedActionRow(kind);
    return row < kValueBasedActionKindCount ? kRowClasses[row].make(state, operand) : nullptr;
}

bool IsValueBasedActionKind(std::string_view kind) {
    return ValueBasedActionRow(kind) < kValueBasedActionKindCount;
}

const char* GetValueBasedActionKeyword(const cAction& action) {
    const auto* arithmetic = dynamic_cast<const cValueBasedAction*>(&action);
    const ValueBasedActionKind* kind = arithmetic != nullptr ? arithmetic->GetKind() : nullptr;
    // The keywords are string literals, so their text ends where the view does.
    return kind != nullptr ? kind->keyword.data() : nullptr;
}

std::size_t ExactValueBasedActionRow(const cAction& action) {
    // The type records themselves, not their names, as the flat step compares comparitors' classes.
    const std::type_info* type = &typeid(action);
    std::size_t row = 0;
    while (row < kValueBasedActionKindCount && kRowClasses[row].type != type) {
        ++row;
    }
    return row;
}

const std::string& ActionKindList() {
    static const std::string list = [] {
        std::string text;
        for (const ValueBasedActionKind& kind : kValueBasedActionKinds) {
            text.append(kind.keyword).append(", ");
        }
        return text + "Python";
    }();
    return list;
}
