#pragma once
// The track-list commands' stand-ins (the shared ones, and a folder listing
// made up in memory), and a helper for real temporary folder trees.
#include "common/scripteddialogs.h"
#include "common/scriptedplayer.h"
#include "platform/folderlisting.h"

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <unistd.h>
#include <vector>

// A listing made up in memory: folder path (with its trailing "/") to its
// entries. Folders not in the map cannot be listed. Records the order in
// which folders were listed.
class FakeListing : public FolderListing
{
public:
    std::map<QString, std::vector<Entry>> folders;
    QStringList listed;

    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override
    {
        listed << path;
        entries.clear();
        auto it = folders.find(path);
        if (it == folders.end())
            return false;
        identity = Identity{1, uint64_t(std::distance(folders.begin(), it)) + 1};
        entries = it->second;
        return true;
    }
};

// A real temporary tree. Names are raw bytes relative to the root; removal
// works by bytes too, since QDir skips names that are not UTF-8.
class TempTree
{
public:
    TempTree() = default;
    ~TempTree() { std::filesystem::remove_all(root().toStdString()); }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QByteArray root() const { return QFile::encodeName(m_dir.path()); }

    // Creates the file and every folder above it.
    void file(const QByteArray &rel, const QByteArray &content = {}) const
    {
        const std::filesystem::path full = (root() + '/' + rel).toStdString();
        std::filesystem::create_directories(full.parent_path());
        const int fd = ::open(full.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            if (!content.isEmpty() &&
                ::write(fd, content.constData(), size_t(content.size())) < 0) {
            }
            ::close(fd);
        }
    }
    void folder(const QByteArray &rel) const
    {
        std::filesystem::create_directories((root() + '/' + rel).toStdString());
    }
    void link(const QByteArray &target, const QByteArray &rel) const
    {
        std::filesystem::create_symlink(target.toStdString(), (root() + '/' + rel).toStdString());
    }
    QByteArray read(const QByteArray &rel) const
    {
        // By bytes: QFile would not reach a name that is not UTF-8.
        const int fd = ::open((root() + '/' + rel).constData(), O_RDONLY);
        if (fd < 0)
            return QByteArrayLiteral("<missing>");
        QByteArray out;
        char buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        ::close(fd);
        return out;
    }
    QString abs(const QString &rel) const { return path() + u'/' + rel; }

private:
    QTemporaryDir m_dir;
};
