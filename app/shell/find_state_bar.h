#pragma once

#include <QLineEdit>
#include <functional>

class QLabel;
class CSquadView;

// A small find field over a pane, opened by that pane's Find: each letter typed shows the first state whose
// name holds the text, Enter (or F3) the next one and Shift+Enter (Shift+F3) the one before, going round;
// the field tells which match is shown of how many ("3 of 17"). Escape closes it and gives the focus back
// to the pane. What a match is and how it is shown is the pane's: `count` says how many states match the
// text, `show` shows the one at an index (0 first) and returns a note for the field when it could not show
// it where the pane stands (empty when it did).
class CFindStateBar : public QLineEdit {
public:
    struct Finder {
        std::function<int(const QString& text)> count;
        std::function<QString(const QString& text, int index)> show;
    };
    CFindStateBar(QWidget* pane, Finder finder);

    void Open();
    // Whether the last search found a state.
    bool Found() const { return m_found; }
    // The match shown (0 first; -1: none) and how many there were at the last search.
    int GetIndex() const { return m_index; }
    int GetCount() const { return m_count; }
    // What the field shows beside the text: "3 of 17", "No state", and the pane's note.
    QString GetCountText() const;
    // Shows the next (+1) or previous (-1) match, going round.
    void Step(int direction);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Search();
    void ShowMatch();
    void Place();
    void PlaceCount();

    QWidget* m_pane;
    Finder m_finder;
    QLabel* m_countLabel;
    bool m_found = true;
    int m_index = -1;
    int m_count = 0;
    QString m_note;
};

// The tree's way: the state items (the children of each entity's item, in tree order) whose name holds
// `text`, in any case; showing one makes it current and scrolls it into sight, which watches its entity as
// any selection does.
CFindStateBar::Finder TreeStateFinder(CSquadView& tree);
