/*
 * Keeps a bounded list of canonical paths in memory and copies it to and from numbered settings
 * keys. Load and Save do the copying; Add and Remove change only memory, so a caller follows them
 * with Save. Indexes count from zero here, from one in the keys and the menu.
 */
#include "app/shell/recent_file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const char* const kSection = "Recent File List";
}

CRecentFileList::CRecentFileList(QSettings& settings, int size) : m_settings(settings), m_size(size) {}

void CRecentFileList::Load() {
    m_files.clear();
    m_settings.beginGroup(kSection);
    for (int i = 1; i <= m_size; ++i) {
        const QString path = m_settings.value(QStringLiteral("File%1").arg(i)).toString();
        const QString canonical = path.isEmpty() ? QString() : Canonical(path);
        // Skipped entries leave no gap: File1 = a, File2 empty, File3 = b loads as a, b.
        if (!canonical.isEmpty() && !m_files.contains(canonical)) {
            m_files.append(canonical);
        }
    }
    m_settings.endGroup();
}

void CRecentFileList::Save() const {
    m_settings.beginGroup(kSection);
    for (int i = 1; i <= m_size; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= m_files.size()) {
            m_settings.setValue(key, m_files[i - 1]);
        } else {
            // A key left from a longer list would bring a dropped file back at the next Load.
            m_settings.remove(key);
        }
    }
    m_settings.endGroup();
    m_settings.sync();
}

void CRecentFileList::Add(const QString& path) {
    const QString canonical = Canonical(path);
    // Removed before prepending, so a known path moves instead of repeating: adding C to A, B, C,
    // D gives C, A, B, D.
    m_files.removeAll(canonical);
    m_files.prepend(canonical);
    while (m_files.size() > m_size) {
        m_files.removeLast();
    }
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size()) {
        m_files.removeAt(index);
    }
}

QString CRecentFileList::Canonical(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool CRecentFileList::Exists(int index) const {
    return index >= 0 && index < m_files.size() && QFileInfo(m_files[index]).isFile();
}

QString CRecentFileList::GetMenuText(int index) const {
    if (index < 0 || index >= m_files.size()) {
        return {};
    }
    QString name = QFileInfo(m_files[index]).fileName();
    // A single & would mark a shortcut letter; R&D.wpn at index 0 gives "&1 R&&D.wpn".
    name.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}
