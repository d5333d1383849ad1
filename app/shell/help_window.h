#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;
class QTextBrowser;
class QWidget;

// The program's own documentation, read where it was installed (or from the source tree in a build tree):
// the README and the pages of docs/, shown as formatted text with their links and pictures.
//
// The folder holding README.md: share/doc/trellwick beside the program's bin/, the installed one, or the
// source tree's root; empty when there is none.
QString HelpDocumentFolder();
// README.md first, then docs/*.md by name, relative to the folder.
QStringList HelpPages(const QString& folder);

class CHelpWindow : public QDialog {
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    // Shows `page` (relative to the documentation folder); false when it is not there.
    bool ShowPage(const QString& page);
    QTextBrowser* GetBrowser() const { return m_browser; }
    const QStringList& GetPages() const { return m_pages; }

private:
    QString m_folder;
    QStringList m_pages;
    QListWidget* m_list = nullptr;
    QTextBrowser* m_browser = nullptr;
};

// The Legend: every colour, shape and line of the network view drawn by the view's own drawing code, and what
// the diagram's colours mean.
class CLegendWindow : public QDialog {
public:
    explicit CLegendWindow(QWidget* parent = nullptr);
};

// Every command that has a key, generated from the window's actions, so the list cannot fall behind them.
QStringList ShortcutRows(const QWidget& window);
class CShortcutsWindow : public QDialog {
public:
    explicit CShortcutsWindow(const QWidget& window, QWidget* parent = nullptr);
};
