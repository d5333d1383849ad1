#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The most recently opened files, newest first, kept in the per-user settings under "Recent File List".
class CRecentFileList {
public:
    CRecentFileList(QSettings& settings, int size);

    void Load();
    void Save() const;
    // Moves the path to the front (adding it if new) and drops what falls off the end.
    void Add(const QString& path);
    void Remove(int index);

    const QStringList& GetFiles() const { return m_files; }
    int GetSize() const { return m_size; }
    // The menu text of entry `index`: "&1 name" with the file's name.
    QString GetMenuText(int index) const;

private:
    QSettings& m_settings;
    int m_size;
    QStringList m_files;
};
