#include "app/shell/recent_file_list.h"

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
        if (!path.isEmpty() && !m_files.contains(path)) {
            m_files.append(path);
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
            m_settings.remove(key);
        }
    }
    m_settings.endGroup();
    m_settings.sync();
}

void CRecentFileList::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > m_size) {
        m_files.removeLast();
    }
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size()) {
        m_files.removeAt(index);
    }
}

QString CRecentFileList::GetMenuText(int index) const {
    if (index < 0 || index >= m_files.size()) {
        return {};
    }
    QString name = QFileInfo(m_files[index]).fileName();
    name.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}
