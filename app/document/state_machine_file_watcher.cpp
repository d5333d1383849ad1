/*
 * Gathers the change signals of a file watcher into one list and hands it over when a quiet timer
 * runs out. Each signal adds its path to m_changed and restarts the timer; Report then empties the
 * list into m_onChanged. Postpone feeds paths back in by the same route, and Watch starts over
 * with a new set of files.
 */
#include "app/document/state_machine_file_watcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

CStateMachineFileWatcher::CStateMachineFileWatcher(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)) {
    // Starting a running timer begins its wait anew, so changes at 0, 100 and 250 ms give one
    // report at about 550 ms.
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { Report(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this,
            [this](const QString& path) { OnFileChanged(path); });
}

CStateMachineFileWatcher::~CStateMachineFileWatcher() = default;

void CStateMachineFileWatcher::Watch(const QStringList& files) {
    // Called right after the files were read: what changed before is in what was read.
    m_quiet.stop();
    m_changed.clear();
    if (!m_watcher->files().isEmpty()) {
        m_watcher->removePaths(m_watcher->files());
    }
    m_files.clear();
    for (const QString& file : files) {
        // Paths are compared as strings, so each is made absolute first; a file named twice is
        // kept once.
        const QString path = QFileInfo(file).absoluteFilePath();
        if (!m_files.contains(path)) {
            m_files << path;
        }
    }
    // A missing file stays in m_files, so a later Report can take it up once it exists.
    for (const QString& path : m_files) {
        if (QFileInfo::exists(path)) {
            m_watcher->addPath(path);
        }
    }
}

QStringList CStateMachineFileWatcher::GetWatchedFiles() const {
    return m_watcher->files();
}

void CStateMachineFileWatcher::OnFileChanged(const QString& path) {
    if (!m_changed.contains(path)) {
        m_changed << path;
    }
    m_quiet.start();
}

void CStateMachineFileWatcher::Postpone(const QStringList& changed) {
    for (const QString& path : changed) {
        if (!m_changed.contains(path)) {
            m_changed << path;
        }
    }
    m_quiet.start();
}

void CStateMachineFileWatcher::Report() {
    // A file saved by writing a new one in its place is no longer watched; take it up again.
    for (const QString& path : m_files) {
        if (!m_watcher->files().contains(path) && QFileInfo::exists(path)) {
            m_watcher->addPath(path);
        }
    }
    // The list is copied and cleared before the call, because the callback may call Watch or
    // Postpone, which change m_changed.
    const QStringList changed = m_changed;
    m_changed.clear();
    if (!changed.isEmpty() && m_onChanged) {
        m_onChanged(changed);
    }
}
