#include "script/script_engine.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the stubs and the module as the same table, class by class: the bases (the stubs' Generic[...] is
// for the checkers alone), then each member with its kind (a method with its number of arguments besides
// self, or a property that may or may not be written), and the docstrings of the class and its members;
// gives every difference as one line.
const char* const kCompare = R"(
import ast as _ast, inspect as _inspect, Vantrel as _vantrel

def _stub_table(path):
    table = {}
    for node in _ast.parse(open(path, encoding='utf-8').read()).body:
        if not isinstance(node, _ast.ClassDef):
            continue
        members = {}
        docs = {'': _ast.get_docstring(node)}
        for item in node.body:
            if not isinstance(item, _ast.FunctionDef):
                continue
            decorators = [_ast.unparse(d) for d in item.decorator_list]
            if 'property' in decorators:
                members[item.name] = ('property', 'read')
                docs[item.name] = _ast.get_docstring(item)
            elif any(d.endswith('.setter') for d in decorators):
                members[item.name] = ('property', 'read and write')
            else:
                members[item.name] = ('method', len(item.args.posonlyargs) + len(item.args.args) - 1)
                docs[item.name] = _ast.get_docstring(item)
        bases = [_ast.unparse(b) for b in node.bases]
        table[node.name] = ([b for b in bases if not b.startswith('Generic[')], members, docs)
    return table

def _arguments(function):
    # pybind11 writes the signature as the first line of the documentation: name(self: T, arg0: U) -> R
    line = (function.__doc__ or '').splitlines()[0]
    inside = line[line.index('(') + 1:line.rindex(')')]
    return inside.count(',') if inside.strip() else -1

# A method's own text follows pybind11's signature line.
def _method_doc(function):
    text = '\n'.join((function.__doc__ or '').splitlines()[1:])
    return _inspect.cleandoc(text) or None

def _module_table():
    table = {}
    for name, cls in vars(_vantrel).items():
        if not isinstance(cls, type) or cls.__module__ != 'Vantrel':
            continue
        members = {}
        docs = {'': _inspect.cleandoc(cls.__doc__) if cls.__doc__ else None}
        for key, value in vars(cls).items():
            if key.startswith('__') and key != '__init__':
                continue
            if isinstance(value, property):
                members[key] = ('property', 'read' if value.fset is None else 'read and write')
                docs[key] = _inspect.cleandoc(value.__doc__) if value.__doc__ else None
            else:
                members[key] = ('method', _arguments(value))
                docs[key] = _method_doc(value)
        table[name] = ([b.__name__ for b in cls.__bases__ if b.__module__ == 'Vantrel'], members, docs)
    return table

def _differences(stubs, module):
    lines = []
    for name in sorted(set(stubs) | set(module)):
        if name not in stubs:
            lines.append('class %s is in the module but not in the stubs' % name)
            continue
        if name not in module:
            lines.append('class %s is in the stubs but not in the module' % name)
            continue
        if stubs[name][0] != module[name][0]:
            lines.append('class %s: bases %s in the stubs, %s in the module' % (name, stubs[name][0], module[name][0]))
        a, b = stubs[name][1], module[name][1]
        for member in sorted(set(a) | set(b)):
            if a.get(member) != b.get(member):
                lines.append('%s.%s: %s in the stubs, %s in the module' % (name, member, a.get(member), b.get(member)))
        a, b = stubs[name][2], module[name][2]
        for member in sorted(set(a) | set(b)):
            if a.get(member) != b.get(member):
                lines.append('%s: docstring %r in the stubs, %r in the module' %
                             (name + ('.' + member if member else ''), a.get(member), b.get(member)))
    return '\n'.join(lines)

stub_differences = _differences(_stub_table(stub_path), _module_table())
)";

// Bases must match in order and methods in their number of arguments, but argument names and types
// play no part. The module's table skips double-underscore names other than __init__ and bases
// from outside Vantrel, so a stub that declares either shows up as a difference.
TEST(VantrelStubs, SayWhatTheModuleHas) {
    // The macro has to be a string literal, because it is joined at compile time to the quotes on
    // both sides of it.
    script_test::RunCode("stubs", std::string("stub_path = ") + "'" TRELLWICK_STUB_FILE "'\n" + kCompare);
    // The mismatches arrive joined by newlines, so one failure prints the whole list.
    EXPECT_EQ(GetScriptEngine().LookupName("stub_differences").cast<std::string>(), "");
    script_test::RunCode("stubs", "del stub_path, stub_differences\n");
}

// The comparison itself sees a difference of each kind.
TEST(VantrelStubs, TheComparisonSeesEachKindOfDifference) {
    script_test::RunCode("stubs", std::string("stub_path = ") + "'" TRELLWICK_STUB_FILE "'\n" + kCompare +
                                      "stubs = _stub_table(stub_path)\n"
                                      "stubs['State'][1]['value'] = ('property', 'read')\n"
                                      "stubs['SquadEntity'][1]['goal_reached'] = ('method', 1)\n"
                                      "stubs['SquadState'] = (['Entity'],) + stubs['SquadState'][1:]\n"
                                      "stubs['Action'][2][''] = 'An action.'\n"
                                      "stubs['SquadEntity'][2]['goal_reached'] = None\n"
                                      "del stubs['World']\n"
                                      "stubs['Ghost'] = ([], {}, {})\n"
                                      "stub_differences = _differences(stubs, _module_table())\n");
    EXPECT_EQ(
        GetScriptEngine().LookupName("stub_differences").cast<std::string>(),
        "Action: docstring 'An action.' in the stubs, 'A built-in action that does nothing; not the base of "
        "PythonScriptedAction.' in the module\n"
        "class Ghost is in the stubs but not in the module\n"
        "SquadEntity.goal_reached: ('method', 1) in the stubs, ('method', 0) in the module\n"
        "SquadEntity.goal_reached: docstring None in the stubs, '1 when the entity is closer than 1.5 to "
        "its goal point, else 0.' in the module\n"
        "class SquadState: bases ['Entity'] in the stubs, ['State'] in the module\n"
        "State.value: ('property', 'read') in the stubs, ('property', 'read and write') in the module\n"
        "class World is in the module but not in the stubs");
    script_test::RunCode("stubs", "del stub_path, stub_differences, stubs\n");
}

}  // namespace
