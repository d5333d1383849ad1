#include "app/timeline/breakpoints_pane.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "record/breakpoint.h"

CBreakpointsPane::CBreakpointsPane(cBreakpointList& breakpoints,
                                   std::function<std::string(std::uint32_t lane)> entityName, QWidget* parent)
    : QWidget(parent), m_breakpoints(breakpoints), m_entityName(std::move(entityName)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_list = new QListWidget(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        if (m_fillAddMenu) {
            m_fillAddMenu(menu);
        }
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        const bool on = item->checkState() == Qt::Checked;
        if (row >= 0 && static_cast<std::size_t>(row) < m_breakpoints.Get().size() &&
            m_breakpoints.Get()[static_cast<std::size_t>(row)].enabled != on) {
            m_breakpoints.SetEnabled(static_cast<std::size_t>(row), on);
            if (m_onChanged) {
                m_onChanged();
            }
        }
    });
    auto* buttons = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    auto* addMenu = new QMenu(add);
    connect(addMenu, &QMenu::aboutToShow, this, [this, addMenu] {
        addMenu->clear();
        if (m_fillAddMenu) {
            m_fillAddMenu(*addMenu);
        }
    });
    add->setMenu(addMenu);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_list->currentRow();
        if (row >= 0) {
            m_breakpoints.Remove(static_cast<std::size_t>(row));
            Refresh();
            if (m_onChanged) {
                m_onChanged();
            }
        }
    });
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
}

void CBreakpointsPane::Refresh() {
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const cBreakpoint& breakpoint : m_breakpoints.Get()) {
        auto* item = new QListWidgetItem(
            QString::fromStdString(breakpoint.Describe(m_entityName(breakpoint.entity))), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(breakpoint.enabled ? Qt::Checked : Qt::Unchecked);
    }
}
