#include <sys/stat.h>

#include <QDockWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "app/document/run_recorder.h"
#include "app/document/scenario_folder.h"
#include "app/document/text_check.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/editor/stm_lexer.h"
#include "app/editor/stm_outline.h"
#include "app/views/messages_pane.h"
#include "fsm/byte_count.h"
#include "fsm/squad_state_machine.h"
#include "tests/app/study_support.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EditorTest : public StudyTest {
protected:
    // The demonstration's files in a scenario folder of the test's own, opened as File / Open Scenario
    // Folder opens one.
    void OpenDemoScenario() {
        StartDemo(7);
        const fs::path folder = Path("demo");
        fs::create_directories(folder);
        for (const char* name : {"demo.wpn", "SquadLeader.stm", "SquadMember.stm"}) {
            WriteFile((folder / name).string(), ReadFile(ProgramData(name)));
        }
        app->m_chooseScenarioFolder = [folder] { return QString::fromStdString(folder.string()); };
        app->OnOpenScenarioFolder();
        Editor().m_reportProblem = [this](const QString& text) { problems.push_back(text.toStdString()); };
        Editor().m_askTakeDiskVersion = [](const QString&) { return false; };
        Editor().toggleViewAction()->trigger();
    }
    CEditorDock& Editor() const { return *app->GetEditor(); }
    CEditorTab& Tab(const std::string& path) const {
        CEditorTab* tab = Editor().FindTab(path);
        EXPECT_NE(tab, nullptr) << path;
        return *tab;
    }
    // Types `text` in place of the first `was` of the tab's text, as keystrokes would put it there.
    static void Type(CEditorTab& tab, const std::string& was, const std::string& text) {
        const std::size_t at = tab.GetText().find(was);
        ASSERT_NE(at, std::string::npos) << was;
        QsciScintilla& editor = *tab.GetEditor();
        editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(at),
                             static_cast<long>(at + was.size()));
        editor.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, static_cast<unsigned long>(0), text.c_str());
    }

    std::vector<std::string> problems;
};

TEST_F(EditorTest, AnEditedScriptIsSavedWithItsCountAndTheSquadRunsOnWithTheNewMachine) {
    OpenDemoScenario();
    const std::string member = Doc().GetScenarioFiles().memberMachine;
    ASSERT_EQ(member, (fs::path(Path("demo")) / "SquadMember.stm").string());
    EXPECT_EQ(Editor().GetTabs().size(), 3u);
    CEditorTab& tab = *Editor().OpenFileAt(member, 30);
    const std::string original = tab.GetText();
    EXPECT_EQ(original, ReadFile(member));
    Type(tab, "return self.member.goal_reached()",
         "# edited in the window\n        return self.member.goal_reached()");
    EXPECT_TRUE(tab.IsModified());
    EXPECT_EQ(tab.CountWrongByteCounts(), 1u);
    Timer(5);
    const std::size_t journal = app->GetRunRecorder()->GetLog().journal.size();
    const cSquadStateMachine* before = Members()[0]->m_stateMachine;

    // File / Save of the dock: the action behind Ctrl+S.
    QAction* save = nullptr;
    for (QAction* action : Editor().actions()) {
        if (action->shortcut() == QKeySequence(QKeySequence::Save)) {
            save = action;
        }
    }
    ASSERT_NE(save, nullptr);
    save->trigger();

    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(tab.IsModified());
    const std::string saved = ReadFile(member);
    EXPECT_NE(saved.find("# edited in the window"), std::string::npos);
    EXPECT_TRUE(FixByteCounts(saved).fixes.empty()) << "the count was written by the program";
    EXPECT_EQ(saved, tab.GetText());
    EXPECT_EQ(ReadFile(member + "~"), original);
    // Reloaded as Reload State Machines does: a journal entry, new machines, and the run goes on.
    EXPECT_EQ(app->GetRunRecorder()->GetLog().journal.size(), journal + 1);
    EXPECT_NE(Members()[0]->m_stateMachine, before);
    const std::uint64_t ticks = Doc().GetTickCount();
    Timer(60);
    EXPECT_EQ(Doc().GetTickCount(), ticks + 60);
    EXPECT_FALSE(Doc().IsStoppedByScriptError());
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;
    // The editor's own save offers no second reload.
    EXPECT_TRUE(Editor().WroteAsOnDisk(member));
    // Every edit is on the undo stack, the count's fix among them.
    tab.GetEditor()->undo();
    tab.GetEditor()->undo();
    EXPECT_EQ(tab.GetText(), original);
}

TEST_F(EditorTest, WrongCountsAreToldOnOpeningAndFixedInOneClickAsOneUndoStep) {
    OpenDemoScenario();
    const std::string path = Path("counts.stm");
    const std::string text =
        "<states>\nA\n</states>\n<state>\nA 0\n<iterate_action>\n" +
        std::string("Python Noop 3\nclass Noop:\n    def execute(self):\n        pass\n") + "</state>\n";
    WriteFile(path, text);
    CEditorTab* tab = Editor().OpenFileAt(path, 1);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->CountWrongByteCounts(), 1u);
    EXPECT_NE(tab->GetBarText().indexOf(QStringLiteral("byte counts do not fit")), -1)
        << tab->GetBarText().toStdString();
    QPushButton* fix = nullptr;
    for (QPushButton* button : tab->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Fix Byte Counts")) {
            fix = button;
        }
    }
    ASSERT_NE(fix, nullptr);
    fix->click();
    EXPECT_EQ(tab->CountWrongByteCounts(), 0u);
    EXPECT_EQ(tab->GetText(), FixByteCounts(text).text);
    EXPECT_TRUE(tab->IsModified());
    EXPECT_TRUE(tab->GetBarText().isEmpty());
    tab->GetEditor()->undo();
    EXPECT_EQ(tab->GetText(), text);
}

TEST_F(EditorTest, MistakesAreMarkedWhereTheyAreAndGoWhenMended) {
    OpenDemoScenario();
    CEditorTab& tab = Tab(Doc().GetScenarioFiles().memberMachine);
    tab.CheckNow();
    EXPECT_TRUE(tab.GetFindings().empty()) << tab.GetFindings().front().message;
    const std::string line = "        return not self.member.goal_reached()";
    const std::string text = tab.GetText();
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    const int fileLine =
        1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    Type(tab, line, "        return not self.member.goal_reached(");
    tab.CheckNow();
    ASSERT_FALSE(tab.GetFindings().empty());
    const TextFinding& finding = tab.GetFindings().front();
    EXPECT_EQ(finding.severity, DiagnosticSeverity::Error);
    EXPECT_NEAR(finding.line, fileLine, 1) << finding.message;
    EXPECT_NE(finding.message.find("HasOrders"), std::string::npos) << finding.message;
    // A mark in the margin on that line, and the finding in the Problems list.
    const long markers = tab.GetEditor()->SendScintilla(QsciScintillaBase::SCI_MARKERGET,
                                                        static_cast<unsigned long>(finding.line - 1));
    EXPECT_NE(markers & 1, 0);
    ASSERT_GE(Editor().GetProblems()->topLevelItemCount(), 1);
    EXPECT_EQ(Editor().GetProblems()->topLevelItem(0)->text(2).toInt(), finding.line);
    // Compiled, not run: the running squad never saw the broken text.
    Timer(3);
    EXPECT_FALSE(Doc().IsStoppedByScriptError());
    Type(tab, "goal_reached(\n", "goal_reached()\n");
    tab.CheckNow();
    EXPECT_TRUE(tab.GetFindings().empty()) << tab.GetFindings().front().message;
    EXPECT_EQ(Editor().GetProblems()->topLevelItemCount(), 0)
        << Editor().GetProblems()->topLevelItem(0)->text(0).toStdString();
}

TEST_F(EditorTest, TheReadersFindingsAreMarkedToo) {
    OpenDemoScenario();
    const struct {
        const char* text;
        int line;
        DiagnosticSeverity severity;
    } cases[] = {
        {"<states>\nA\n</states>\n<state>\nA 0\n<bogus>\n</state>\n", 6, DiagnosticSeverity::Error},
        {"<states>\nA\n</states>\n<state>\nA 0\n<trans>\n>= Nowhere 1\n</state>\n", 7,
         DiagnosticSeverity::Warning},
    };
    for (const auto& c : cases) {
        const std::vector<TextFinding> findings = CheckMachineText("x.stm", c.text, false);
        ASSERT_FALSE(findings.empty()) << c.text;
        EXPECT_EQ(findings.front().line, c.line) << c.text << findings.front().message;
        EXPECT_EQ(findings.front().severity, c.severity) << c.text << findings.front().message;
    }
}

TEST_F(EditorTest, ASaveThatCannotBeWrittenSaysWhyAndKeepsTheText) {
    OpenDemoScenario();
    const fs::path folder = Path("gone");
    fs::create_directories(folder);
    const std::string path = (folder / "m.stm").string();
    WriteFile(path, "<states>\n</states>\n");
    CEditorTab* tab = Editor().OpenFileAt(path, 1);
    ASSERT_NE(tab, nullptr);
    Type(*tab, "</states>", "Extra\n</states>");
    const std::string typed = tab->GetText();
    fs::remove_all(folder);
    EXPECT_FALSE(Editor().Save(tab));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems.front().find("was not saved"), std::string::npos) << problems.front();
    EXPECT_EQ(tab->GetText(), typed);
    EXPECT_TRUE(tab->IsModified());
}

TEST_F(EditorTest, BinaryAndHugeFilesAreRefusedAndUnreadableOnesOpenReadOnly) {
    OpenDemoScenario();
    WriteFile(Path("binary.stm"), std::string("<states>\0\x01\x02", 11));
    { std::ofstream huge(Path("huge.stm")); }
    fs::resize_file(Path("huge.stm"), std::uintmax_t{100} << 20);  // sparse: nothing is written
    ::mkfifo(Path("pipe.stm").c_str(), 0600);
    WriteFile(Path("latin1.stm"), "<states>\n\xe9t\xe9\n</states>\n");
    const struct {
        const char* name;
        bool opens;
        const char* reason;
    } cases[] = {{"binary.stm", false, "binary"},
                 {"huge.stm", false, "100 MiB"},
                 {"pipe.stm", true, "cannot be read"},
                 {"latin1.stm", true, "not UTF-8"}};
    for (const auto& c : cases) {
        problems.clear();
        CEditorTab* tab = Editor().OpenFileAt(Path(c.name), 1);
        EXPECT_EQ(tab != nullptr, c.opens) << c.name;
        const std::string said = tab != nullptr     ? tab->GetBarText().toStdString()
                                 : problems.empty() ? ""
                                                    : problems.front();
        EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
        if (tab != nullptr) {
            EXPECT_TRUE(tab->IsReadOnly()) << c.name;
            std::string error;
            EXPECT_FALSE(tab->Save(error)) << c.name;
        }
    }
    EXPECT_EQ(ReadFile(Path("latin1.stm")), "<states>\n\xe9t\xe9\n</states>\n");
}

TEST_F(EditorTest, CompletionAndGoToDefinitionKnowTheStatesAndVantrel) {
    OpenDemoScenario();
    CEditorTab& tab = Tab(Doc().GetScenarioFiles().memberMachine);
    QsciScintilla& editor = *tab.GetEditor();
    const std::string text = tab.GetText();
    // On a transition's target: the states; in a script: the module's names.
    const std::size_t target = text.find("Python Walking HasOrders") + std::string("Python ").size();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(target + 2));
    EXPECT_EQ(tab.CompletionsAtCursor(), (QStringList{"Arrived", "Waiting", "Walking"}));
    ASSERT_TRUE(tab.GoToDefinition());
    const auto position =
        static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    EXPECT_EQ(text.substr(position, 10), "Walking 0\n");
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                         static_cast<unsigned long>(text.find("on_waiting_for_command")));
    const QStringList names = tab.CompletionsAtCursor();
    EXPECT_TRUE(names.contains(QStringLiteral("PythonScriptedAction"))) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("goal_reached"))) << names.join(' ').toStdString();
}

TEST(StmColoursTest, EachPartOfTheFileHasItsColourAndScriptsArePython) {
    const std::string text =
        "<states>\nIdle\n</states>\n<state>\nIdle 2.5\n<trans>\nPython Idle Go 34\n"
        "class Go:  # never\n    s = 'x'\n\n</state>\n";
    const std::vector<unsigned char> styles = CStmLexer::StylesOf(text);
    const auto styleOf = [&](const std::string& word, std::size_t from = 0) {
        return static_cast<int>(styles[text.find(word, from)]);
    };
    EXPECT_EQ(styleOf("<states>"), CStmLexer::kTag);
    EXPECT_EQ(styleOf("Idle"), CStmLexer::kStateName);
    EXPECT_EQ(styleOf("2.5"), CStmLexer::kNumber);
    EXPECT_EQ(styleOf("Python"), CStmLexer::kKeyword);
    EXPECT_EQ(styleOf("Go "), CStmLexer::kClassName);
    EXPECT_EQ(styleOf("34"), CStmLexer::kByteCount);
    EXPECT_EQ(styleOf("class"), CStmLexer::kPythonKeyword);
    EXPECT_EQ(styleOf("# never"), CStmLexer::kPythonComment);
    EXPECT_EQ(styleOf("'x'"), CStmLexer::kPythonString);
    EXPECT_EQ(styleOf("</state>"), CStmLexer::kTag) << "a count's block ends at the next element";
    const StmOutline outline = OutlineStm(text);
    ASSERT_EQ(outline.code.size(), 1u);
    EXPECT_EQ(outline.targets.size(), 1u);
    EXPECT_EQ(outline.DefinitionOf("Idle"), text.find("Idle 2.5"));
}

TEST(ScenarioFolderTest, ANewScenarioIsAFolderOfTheTemplatesAndFoldersAreJudgedByTheirFiles) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const std::string made = (root / "new").string();
    ASSERT_EQ(CreateScenarioFolder(made), "");
    const ScenarioFolder found = FindScenarioInFolder(made);
    ASSERT_EQ(found.error, "");
    EXPECT_EQ(found.files.network, (fs::path(made) / "scenario.wpn").string());
    EXPECT_NE(CreateScenarioFolder(made).find("not an empty folder"), std::string::npos);
    EXPECT_TRUE(CheckNetworkText(Read(found.files.network)).empty());

    fs::remove(fs::path(made) / "SquadMember.stm");
    EXPECT_NE(FindScenarioInFolder(made).error.find("holds no SquadMember.stm"), std::string::npos);
    Write(fs::path(made) / "SquadMember.stm", "");
    Write(fs::path(made) / "other.wpn", "");
    EXPECT_EQ(FindScenarioInFolder(made).files.network, (fs::path(made) / "scenario.wpn").string());
    fs::remove(fs::path(made) / "scenario.wpn");
    Write(fs::path(made) / "third.wpn", "");
    EXPECT_NE(FindScenarioInFolder(made).error.find("several networks"), std::string::npos);
}

TEST_F(EditorTest, FileNewScenarioBuildsTheSquadFromTheNewFolder) {
    StartDemo(3);
    const std::string folder = Path("fresh");
    app->m_chooseNewScenarioFolder = [folder] { return QString::fromStdString(folder); };
    app->OnNewScenario();
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;
    EXPECT_EQ(Doc().GetScenarioFiles().memberMachine, (fs::path(folder) / "SquadMember.stm").string());
    EXPECT_EQ(app->GetRunRecorder()->GetLog().inputs.front().name.find("scenario.wpn") != std::string::npos,
              true);
    Timer(30);
    EXPECT_EQ(Doc().GetTickCount(), 30u);
    EXPECT_FALSE(Doc().IsStoppedByScriptError());
}

// A FILE:LINE in the Messages pane opens that file in the editor at that line.
TEST_F(EditorTest, AMessagesLinkOpensTheFileAtItsLine) {
    OpenDemoScenario();
    const std::string member = (fs::path(Path("demo")) / "SquadMember.stm").string();
    CMessagesPane& pane = *app->GetMessagesPane();
    pane.Append(member + ":12: warning: a message with a place");
    pane.OpenLine(pane.GetCount() - 1);
    CEditorTab* tab = Editor().GetCurrentTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetPath(), member);
    int line = -1;
    int column = -1;
    tab->GetEditor()->getCursorPosition(&line, &column);
    EXPECT_EQ(line, 11);
}

}  // namespace
