#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Files that something other than the code under test put into a folder (what an earlier run
// left there), each with bytes of its own: the code must leave them as they are.
class OtherFiles {
public:
    // Writes a new file `name` into `folder`; false when it could not.
    bool add(const QString& folder, const QString& name)
    {
        const QString path = QDir(folder).filePath(name);
        const QByteArray bytes = "what an earlier run wrote into " + name.toUtf8();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
            return false;
        files_.append({path, bytes});
        return true;
    }

    // Those of them that are gone or changed, ", "-joined; "" when each is as it was written.
    QString changed() const
    {
        QStringList changed;
        for (const auto& [path, bytes] : files_) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
                changed << path;
        }
        return changed.join(QStringLiteral(", "));
    }

private:
    QList<std::pair<QString, QByteArray>> files_;
};
