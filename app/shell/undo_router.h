#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QUndoStack;
class QWidget;

// Edit / Undo and Redo for every pane that keeps an undo history of its own (the editor's tabs, the network's
// edits): the commands act on the owner the keyboard focus is in, or, while the focus is in none of them, on
// the one it was in last while that one is shown. An owner is a widget with four functions; a QUndoStack
// plugs in with one call.
class CUndoRouter : public QObject {
public:
    struct Owner {
        QWidget* widget =
            nullptr;  // the focus anywhere inside it makes the owner the one the commands act on
        std::function<bool()> canUndo;
        std::function<bool()> canRedo;
        std::function<void()> undo;
        std::function<void()> redo;
    };

    // The two actions (QKeySequence::Undo and ::Redo) are made here, for the Edit menu.
    explicit CUndoRouter(QObject* parent = nullptr);

    // Adds an owner; it goes by itself when its widget is destroyed.
    void AddOwner(Owner owner);
    // The same for a QUndoStack, which also says by its signals when the commands change.
    void AddStack(QWidget* widget, QUndoStack* stack);
    // An owner's history changed: the commands' enabled state follows.
    void Update();

    QAction* GetUndoAction() const { return m_undo; }
    QAction* GetRedoAction() const { return m_redo; }
    // The owner the commands act on now; null when there is none.
    const Owner* GetActive() const;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Owner owner;
    };
    void OnFocusChanged(QWidget* now);

    std::vector<Entry> m_owners;
    QPointer<QWidget> m_last;
    QAction* m_undo;
    QAction* m_redo;
};
