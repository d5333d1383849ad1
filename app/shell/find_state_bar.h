#pragma once

#include <QLineEdit>
#include <functional>

class CSquadView;

// A small find field over a pane, opened by that pane's Find: each letter typed finds the first state whose
// name holds the text, Enter the next one, Escape closes it and gives the focus back to the pane. What
// "finding" does is the pane's: `find` gets the text and whether the next match is wanted, and says whether
// there was one (the field shows when there was none).
class CFindStateBar : public QLineEdit {
public:
    using Find = std::function<bool(const QString& text, bool next)>;
    CFindStateBar(QWidget* pane, Find find);

    void Open();
    // Whether the last search found a state.
    bool Found() const { return m_found; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search(bool next);
    void Place();

    QWidget* m_pane;
    Find m_find;
    bool m_found = true;
};

// The tree's way: the first state item (after the current one when `next`) whose name holds `text`, in any
// case, made current and scrolled into sight, which watches its entity as any selection does.
bool FindStateInTree(CSquadView& tree, const QString& text, bool next);
