#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "app/document/data_files.h"
#include "app/document/document.h"
#include "app/shell/recent_file_list.h"
#include "tests/app/app_test_support.h"

namespace {

class RecordingView : public CView {
public:
    explicit RecordingView(std::vector<std::pair<RecordingView*, long>>* log) : m_log(log) {}
    void OnUpdate(CView* /*sender*/, long hint, void* /*object*/) override {
        // Logged before the callback runs, so the call is on record whatever the callback does to
        // the views.
        m_log->push_back({this, hint});
        if (onUpdate) {
            onUpdate();
        }
    }
    std::function<void()> onUpdate;

private:
    std::vector<std::pair<RecordingView*, long>>* m_log;
};

TEST(Document, UpdateAllViewsReachesEveryViewButTheSenderBeforeItReturns) {
    std::vector<std::pair<RecordingView*, long>> log;
    CDocument doc;
    RecordingView a(&log), b(&log), c(&log);
    doc.AddView(&a);
    doc.AddView(&b);
    doc.AddView(&c);
    doc.AddView(&b);  // twice is once
    doc.UpdateAllViews(nullptr, 1280);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::make_pair(&a, 1280L));
    // The last entry being c shows that adding b again neither repeated it nor moved it to the
    // end.
    EXPECT_EQ(log[2], std::make_pair(&c, 1280L));
    log.clear();
    doc.UpdateAllViews(&b, 7);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].first, &c);
    EXPECT_EQ(a.GetDocument(), &doc);
}

TEST(Document, AViewRemovedDuringAnUpdateIsNotCalledAfterwards) {
    std::vector<std::pair<RecordingView*, long>> log;
    CDocument doc;
    RecordingView a(&log);
    auto b = std::make_unique<RecordingView>(&log);
    doc.AddView(&a);
    doc.AddView(b.get());
    // This works only because a was added first: b is destroyed while the document is still going
    // through its views, before its own turn. In the other order the log would hold two entries.
    a.onUpdate = [&] { b.reset(); };  // the view's destructor leaves the document
    doc.UpdateAllViews(nullptr, 1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(doc.GetViews().size(), 1u);
}

TEST(Document, ADocumentThatGoesFirstLeavesItsViewsDetached) {
    std::vector<std::pair<RecordingView*, long>> log;
    // Declared outside the block so that it outlives the document.
    RecordingView view(&log);
    {
        CDocument doc;
        doc.AddView(&view);
    }
    EXPECT_EQ(view.GetDocument(), nullptr);
}

TEST(Document, OpeningAFileThatDoesNotExistFailsAndSaysSo) {
    RecordingReporter reporter;
    CDocument doc;
    doc.SetReporter(&reporter);
    EXPECT_FALSE(doc.OnOpenDocument("/nonexistent/nowhere.wpn"));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_NE(reporter.messages[0].text.find("/nonexistent/nowhere.wpn"), std::string::npos);
    EXPECT_TRUE(doc.OnOpenDocument(TestData("scene.wpn")));
}

TEST(RecentFileList, KeepsFourNewestFirstWithoutRepeatsAcrossSessions) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings.ini");
    {
        // The inner block destroys these settings, which writes them to the file before the second
        // object reads it.
        QSettings settings(ini, QSettings::IniFormat);
        CRecentFileList list(settings, 4);
        // After d the list is d, c, b, a. Adding b again moves it to the front, giving b, d, c, a,
        // and e then pushes out a: e, b, d, c.
        for (const char* name : {"a.wpn", "b.wpn", "c.wpn", "d.wpn", "b.wpn", "e.wpn"}) {
            list.Add(dir.filePath(name));
        }
        ASSERT_EQ(list.GetFiles().size(), 4);
        EXPECT_EQ(list.GetFiles()[0], dir.filePath("e.wpn"));
        EXPECT_EQ(list.GetFiles()[1], dir.filePath("b.wpn"));
        EXPECT_EQ(list.GetFiles()[3], dir.filePath("c.wpn"));
        EXPECT_EQ(list.GetMenuText(0), "&1 e.wpn");
        list.Save();
    }
    QSettings settings(ini, QSettings::IniFormat);
    CRecentFileList again(settings, 4);
    again.Load();
    EXPECT_EQ(again.GetFiles().size(), 4);
    EXPECT_EQ(again.GetFiles()[1], dir.filePath("b.wpn"));
    again.Remove(0);
    EXPECT_EQ(again.GetFiles()[0], dir.filePath("b.wpn"));
    // Three entries are left after the removal, so index 3 is past the end.
    EXPECT_TRUE(again.GetMenuText(3).isEmpty());
}

TEST(DataFiles, TheWorkingDirectoryComesFirstThenTheDataFolders) {
    // The working directory belongs to the whole process, so it is put back at the end, before the
    // temporary folder is deleted. The checks between are EXPECT, not ASSERT, so a failed one does
    // not skip that step.
    const std::filesystem::path cwd = std::filesystem::current_path();
    QTemporaryDir dir;
    std::filesystem::current_path(dir.path().toStdString());
    // Not here: found in the source tree's data folder.
    const std::string found = FindDataFile("demo.wpn");
    EXPECT_TRUE(std::filesystem::exists(found)) << found;
    EXPECT_NE(found, "demo.wpn");
    // Here: the working directory wins.
    std::ofstream("demo.wpn") << "<waypointnetwork>";
    EXPECT_EQ(FindDataFile("demo.wpn"), "demo.wpn");
    // A name found nowhere comes back unchanged, so the result alone does not prove that the file
    // exists.
    EXPECT_EQ(FindDataFile("no-such-file.wpn"), "no-such-file.wpn");
    EXPECT_EQ(FindDataFile("/abs/path.wpn"), "/abs/path.wpn");
    std::filesystem::current_path(cwd);
}

// An installed tree is found from where the program runs, whatever its prefix; a build tree through the file the
// build writes beside its programs. Nothing else is looked at.
TEST(DataFiles, AreFoundBesideTheProgramsTreeWhereverItLies) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "opt/tw/bin");
    fs::create_directories(root / "build/app");
    std::ofstream(root / "build/app/trellwick-build-tree")
        << "# comment\nlayout-helper=/elsewhere\ndata=" << (root / "source/data").string() << "\n";

    EXPECT_EQ(DataFileFoldersFor(root / "opt/tw/bin/trellwick"),
              (std::vector<std::string>{".", (root / "opt/tw/share/trellwick").string()}));
    EXPECT_EQ(DataFileFoldersFor(root / "build/app/trellwick"),
              (std::vector<std::string>{".", (root / "build/share/trellwick").string(),
                                        (root / "source/data").string()}));
    EXPECT_EQ(DataFileFoldersFor({}), std::vector<std::string>{"."});
}

}  // namespace
