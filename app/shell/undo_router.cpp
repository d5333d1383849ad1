#include "app/shell/undo_router.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>
#include <QWidget>

CUndoRouter::CUndoRouter(QObject* parent)
    : QObject(parent),
      m_undo(new QAction(QStringLiteral("&Undo"), this)),
      m_redo(new QAction(QStringLiteral("&Redo"), this)) {
    m_undo->setShortcuts(QKeySequence::Undo);
    // Ctrl+Shift+Z on every platform, beside what the platform itself binds (Ctrl+Y on some).
    QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redo.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z))) {
        redo.prepend(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    }
    m_redo->setShortcuts(redo);
    for (QAction* action : {m_undo, m_redo}) {
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(m_undo, &QAction::triggered, this, [this] {
        if (const Owner* owner = GetActive(); owner != nullptr && owner->canUndo()) {
            owner->undo();
        }
        Update();
    });
    connect(m_redo, &QAction::triggered, this, [this] {
        if (const Owner* owner = GetActive(); owner != nullptr && owner->canRedo()) {
            owner->redo();
        }
        Update();
    });
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    }
    Update();
}

void CUndoRouter::AddOwner(Owner owner) {
    if (owner.widget == nullptr || !owner.canUndo || !owner.canRedo || !owner.undo || !owner.redo) {
        return;
    }
    m_owners.push_back({owner.widget, std::move(owner)});
    OnFocusChanged(QApplication::focusWidget());
}

void CUndoRouter::AddStack(QWidget* widget, QUndoStack* stack) {
    if (widget == nullptr || stack == nullptr) {
        return;
    }
    QPointer<QUndoStack> kept(stack);
    AddOwner({widget, [kept] { return kept && kept->canUndo(); }, [kept] { return kept && kept->canRedo(); },
              [kept] {
                  if (kept) {
                      kept->undo();
                  }
              },
              [kept] {
                  if (kept) {
                      kept->redo();
                  }
              }});
    connect(stack, &QUndoStack::canUndoChanged, this, &CUndoRouter::Update);
    connect(stack, &QUndoStack::canRedoChanged, this, &CUndoRouter::Update);
}

const CUndoRouter::Owner* CUndoRouter::GetActive() const {
    for (const Entry& entry : m_owners) {
        // A pane put away (a closed dock) is not acted on unseen.
        if (entry.widget && entry.widget == m_last && entry.widget->isVisible()) {
            return &entry.owner;
        }
    }
    return nullptr;
}

void CUndoRouter::OnFocusChanged(QWidget* now) {
    std::erase_if(m_owners, [](const Entry& entry) { return entry.widget.isNull(); });
    for (QWidget* widget = now; widget != nullptr; widget = widget->parentWidget()) {
        for (const Entry& entry : m_owners) {
            if (entry.widget == widget) {
                m_last = widget;
                Update();
                return;
            }
        }
    }
    Update();
}

void CUndoRouter::Update() {
    const Owner* owner = GetActive();
    m_undo->setEnabled(owner != nullptr && owner->canUndo());
    m_redo->setEnabled(owner != nullptr && owner->canRedo());
}
