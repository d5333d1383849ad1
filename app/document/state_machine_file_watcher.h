#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QFileSystemWatcher;

// Watches the two state-machine files and says when they have changed on disk. Editors save in bursts (and
// often by writing a new file in the old one's place), so a change is reported once things have been quiet
// for a moment, and a replaced file is watched again.
class CStateMachineFileWatcher : public QObject {
public:
    explicit CStateMachineFileWatcher(QObject* parent = nullptr);
    ~CStateMachineFileWatcher() override;

    // Watches exactly these files from now on (names that do not exist are skipped), forgetting changes not
    // yet reported.
    void Watch(const QStringList& files);
    QStringList GetWatchedFiles() const;
    // Called with the changed files once the burst of changes is over.
    std::function<void(const QStringList& changed)> m_onChanged;
    // Reports a change again after a moment, for a caller that could not act on it just now.
    void Postpone(const QStringList& changed);

    static constexpr int kQuietMs = 300;

private:
    void OnFileChanged(const QString& path);
    void Report();

    QFileSystemWatcher* m_watcher;
    QTimer m_quiet;
    QStringList m_files;
    QStringList m_changed;
};
