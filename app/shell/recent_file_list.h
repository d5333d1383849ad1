#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The most recently opened files, newest first, kept in the per-user settings under "Recent File List".
// A file is there once however it was reached: paths are compared in their canonical form (links and "..""
// resolved), or as absolute paths for files that no longer exist.
class CRecentFileList {
public:
    CRecentFileList(QSettings& settings, int size);

    void Load();
    void Save() const;
    // Moves the path to the front (adding it if new) and drops what falls off the end.
    void Add(const QString& path);
    void Remove(int index);
    // Whether entry `index` still names an existing file.
    bool Exists(int index) const;
    // The form in which two paths to one file are equal.
    static QString Canonical(const QString& path);

    const QStringList& GetFiles() const { return m_files; }
    int GetSize() const { return m_size; }
    // The menu text of entry `index`: "&1 name" with the file's name.
    QString GetMenuText(int index) const;

private:
    QSettings& m_settings;
    int m_size;
    QStringList m_files;
};
