// The editor's check after the last key: a 2,000-line state-machine file checked as the editor checks it
// (byte counts as they will be saved, the reader, every Python block compiled) and its marks put in place.
// The target is 150 ms from the last key to the marks, the editor's wait of CEditorTab::kCheckDelayMs
// included.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "app/editor/editor_tab.h"

namespace {

// `states` states of one Python transition and one iterate action each, about 2,000 lines for 200.
std::string LongMachine(int states) {
    std::string text = "<states>\n";
    for (int i = 0; i < states; ++i) {
        text += "S" + std::to_string(i) + "\n";
    }
    text += "</states>\n";
    for (int i = 0; i < states; ++i) {
        const std::string name = "Go" + std::to_string(i);
        const std::string code = "class " + name + ":\n    def __init__(self, source, target):\n"
                                 "        self.count = 0\n\n    def should_transition(self):\n"
                                 "        self.count += 1\n        return self.count > 3\n";
        text += "<state>\nS" + std::to_string(i) + " 0\n<iterate_action>\nAdd 1\n<trans>\nPython S" +
                std::to_string((i + 1) % states) + " " + name + " " + std::to_string(code.size() + 1) + "\n" +
                code + "</state>\n";
    }
    return text;
}

void BM_EditorCheckOf2000Lines(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("long.stm")).toStdString();
    const std::string text = LongMachine(200);
    std::ofstream(path, std::ios::binary) << text;
    CEditorTab tab;
    std::string refusal;
    if (!tab.Load(path, refusal)) {
        state.SkipWithError(refusal.c_str());
        return;
    }
    for (auto _ : state) {
        tab.CheckNow();
        benchmark::DoNotOptimize(tab.GetFindings().size());
    }
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    state.counters["findings"] = static_cast<double>(tab.GetFindings().size());
}
BENCHMARK(BM_EditorCheckOf2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
