#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

// A registry key kept in a text file of the registry's own export form (code page 1251),
// so that every value keeps its type: dword, 8-byte binary, string.
struct RegValue {
    enum Type { Dword, Binary, String } type = Dword;
    quint32 dword = 0;
    QByteArray binary;
    QString string;
};

class RegKeyFile {
public:
    // False when the file or the key in it does not exist or cannot be read, and when the file
    // is larger than MaxFileBytes (read as if it did not exist).
    bool open(const QString &file, const QString &key);
    // Writes the key (replacing the file) atomically; false when that fails, with the reason in
    // *error when given, and then the old file is left as it was.
    bool save(const QString &file, const QString &key, QString *error = nullptr) const;

    // The settings file holds ten short values, a few hundred bytes; the longest of them, the
    // list of unused currencies, stays under a hundred kilobytes even with every currency of a
    // database at its largest. Anything beyond this is not a settings file of ours.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

    bool has(const QString &name) const { return m_values.contains(name); }
    const RegValue *value(const QString &name) const;
    void setDword(const QString &name, quint32 v);
    void setBinary(const QString &name, const QByteArray &v);
    void setString(const QString &name, const QString &v);

    // Exposed for tests of the file form.
    static QByteArray Serialize(const QString &key, const QList<QPair<QString, RegValue>> &values);

private:
    void set(const QString &name, const RegValue &value);

    QMap<QString, RegValue> m_values;
    QList<QString> m_order;
};
