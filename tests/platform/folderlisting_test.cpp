/*
 * Runs PosixFolderListing and the name conversion around it against real folders, links and
 * mounts, since the answers come from the kernel. The fixture tests build a small tree in a
 * temporary folder, list it, and compare names, kinds and identities. Failing calls start with a
 * stale entry in the output, so they also show that a refused listing empties it. The last part
 * asks which mounts count as kernel file systems, using the machine's own mount table to choose
 * the cases that apply, and then checks that such folders are refused.
 */
#include "common/unprivileged.h"
#include "platform/folderlisting.h"
#include "platform/fsname.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture object for each test, so no folder content or listing state
// passes from one test to the next.
class FolderListingTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // QDir's removal skips names that are not UTF-8; remove by bytes.
    void TearDown() override
    {
        std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString());
    }

    QString path(const QString &rel) const { return m_dir.path() + u'/' + rel; }

    void makeFile(const QByteArray &relBytes)
    {
        // Only the folder part goes through encodeName; relBytes is appended untouched, so a test
        // can create names that no QString conversion would produce.
        const QByteArray full = QFile::encodeName(m_dir.path()) + '/' + relBytes;
        const int fd = ::open(full.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << full.constData();
        ::close(fd);
    }

    // Collects into a map so that comparisons do not depend on the order in which the folder
    // yields its entries. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::map<QString, bool> listed(const QString &folder)
    {
        FolderListing::Identity id;
        std::vector<FolderListing::Entry> entries;
        EXPECT_TRUE(m_listing.list(folder, id, entries));
        std::map<QString, bool> out;
        for (const auto &e : entries)
            out[e.name] = e.isFolder;
        return out;
    }

    QTemporaryDir m_dir;
    PosixFolderListing m_listing;
};

TEST_F(FolderListingTest, NamesEveryEntryAndTellsFolders)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    makeFile("song.mp3");
    makeFile(".hidden.mp3");
    // A relative link target is resolved from the folder holding the link, so "sub" here means the
    // sub folder made above.
    ASSERT_EQ(::symlink("sub", QFile::encodeName(path(QStringLiteral("linkdir"))).constData()), 0);
    ASSERT_EQ(
        ::symlink("song.mp3", QFile::encodeName(path(QStringLiteral("link.mp3"))).constData()), 0);
    ASSERT_EQ(
        ::symlink("gone", QFile::encodeName(path(QStringLiteral("dangling.mp3"))).constData()), 0);

    // The whole map is compared, so an extra or missing entry fails too. Links take the kind of
    // their target, and a link whose target is gone still appears, as a non-folder.
    const std::map<QString, bool> expected = {
        {QStringLiteral("."), true},
        {QStringLiteral(".."), true},
        {QStringLiteral("sub"), true},
        {QStringLiteral("song.mp3"), false},
        {QStringLiteral(".hidden.mp3"), false},
        {QStringLiteral("linkdir"), true},
        {QStringLiteral("link.mp3"), false},
        {QStringLiteral("dangling.mp3"), false},
    };
    EXPECT_EQ(listed(m_dir.path()), expected);
}

TEST_F(FolderListingTest, NameThatIsNotUtf8RoundTripsToTheSameBytes)
{
    const QByteArray raw("bad\xff\xfe-\x82\xa0.mp3"); // Latin-1 and Shift_JIS bytes
    makeFile(raw);
    QString found;
    // Only the ASCII start of the name is known in advance; how the other bytes look as a QString
    // is left to the listing.
    for (const auto &[name, isFolder] : listed(m_dir.path()))
        if (name.startsWith(u"bad"))
            found = name;
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(toFileSystemName(found), raw);
    // The full path built from the listed name reaches the same file.
    struct stat st;
    EXPECT_EQ(::stat(toFileSystemName(m_dir.path() + u'/' + found).constData(), &st), 0);
}

TEST_F(FolderListingTest, FolderReachedTwoWaysHasOneIdentity)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("a/b")));
    // The link lies in a/b, so its target ".." is a, and a/b/up/ leads back to the folder listed
    // directly as a.
    ASSERT_EQ(::symlink("..", QFile::encodeName(path(QStringLiteral("a/b/up"))).constData()), 0);
    FolderListing::Identity direct, viaLink, other;
    std::vector<FolderListing::Entry> entries;
    ASSERT_TRUE(m_listing.list(path(QStringLiteral("a")), direct, entries));
    ASSERT_TRUE(m_listing.list(path(QStringLiteral("a/b/up/")), viaLink, entries));
    ASSERT_TRUE(m_listing.list(path(QStringLiteral("a/b")), other, entries));
    EXPECT_EQ(direct, viaLink);
    // Guards against identities that compare equal for every folder, which would satisfy the check
    // above.
    EXPECT_NE(direct, other);
}

TEST_F(FolderListingTest, WhatCannotBeListedGivesNothing)
{
    makeFile("plain.mp3");
    // 5000 characters exceed Linux's limits for a single name (255 bytes) and for a path (4096),
    // so the system call itself fails.
    const QString longPath = m_dir.path() + u'/' + QString(5000, u'x');
    for (const QString &p : {path(QStringLiteral("missing")), path(QStringLiteral("plain.mp3")),
                             longPath, QString()}) {
        FolderListing::Identity id;
        std::vector<FolderListing::Entry> entries{{QStringLiteral("stale"), false}};
        EXPECT_FALSE(m_listing.list(p, id, entries)) << p.left(80).toStdString();
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(FolderListingTest, FolderWithoutReadAccessGivesNothing)
{
    // The lambda reports through its return value and stderr: 0 passes, 1 fails, and kCannotRun
    // turns into a skip below.
    const int result = runUnprivileged([this] {
        char dirName[] = "/tmp/vexa-locked-XXXXXX";
        if (!::mkdtemp(dirName))
            return kCannotRun;
        const QByteArray locked = QByteArray(dirName) + "/locked";
        // Access must be restored first, because remove_all has to read the locked folder to
        // delete the file in it. Every exit after mkdtemp succeeds calls this.
        auto cleanUp = [&] {
            ::chmod(locked.constData(), 0755);
            std::filesystem::remove_all(dirName);
        };
        // The order matters: the file has to exist before the mode drops to 0. A failed open gives
        // -1, which makes close fail too, so one chain catches every step.
        const bool made =
            ::mkdir(locked.constData(), 0755) == 0 &&
            ::close(::open((locked + "/a.mp3").constData(), O_CREAT | O_WRONLY, 0644)) == 0 &&
            ::chmod(locked.constData(), 0) == 0;
        if (!made) {
            std::fprintf(stderr, "could not make the locked folder\n");
            cleanUp();
            return 1;
        }
        // Rights that do not bind (a capability) make the test meaningless.
        const int probe = ::open(locked.constData(), O_RDONLY | O_DIRECTORY);
        if (probe >= 0) {
            ::close(probe);
            cleanUp();
            return kCannotRun;
        }
        FolderListing::Identity id;
        std::vector<FolderListing::Entry> entries{{QStringLiteral("stale"), false}};
        const bool listed = m_listing.list(QFile::decodeName(locked), id, entries);
        cleanUp();
        if (listed || !entries.empty())
            std::fprintf(stderr, "a folder without read access was listed\n");
        return !listed && entries.empty() ? 0 : 1;
    });
    if (result == kCannotRun)
        GTEST_SKIP() << "access rights cannot be made to bind here";
    EXPECT_EQ(result, 0) << "see the line printed above";
}

// The type of the file system mounted at mountPoint, from the mount table
// (empty when none is mounted there).
QByteArray typeMountedAt(const QByteArray &mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QByteArray type;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // Optional fields of varying number stand before the "-", so the type is found relative to
        // it. In "36 35 0:5 / /dev rw shared:2 - devtmpfs udev rw", f[4] is "/dev", dash is 7 and
        // the type is f[8].
        const qsizetype dash = f.indexOf("-");
        if (f.size() > 4 && f[4] == mountPoint && dash > 0 && dash + 1 < f.size())
            type = f[dash + 1]; // the last mount there is the one seen
    }
    return type;
}

bool kernelFileSystemAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path.constData();
    const bool kernel = onKernelFileSystem(fd);
    ::close(fd);
    return kernel;
}

TEST(KernelFileSystems, AreToldFromFoldersThatHoldFiles)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const struct
    {
        QByteArray path;
        bool kernel;
    } always[] = {
        {"/proc", true},
        {"/proc/self/fd", true},
        {"/sys", true},
        {"/", false},
        {QFile::encodeName(tmp.path()), false}, // tmpfs, as often, or a disk
    };
    for (const auto &c : always)
        EXPECT_EQ(kernelFileSystemAt(c.path), c.kernel) << c.path.constData();

    // Where the machine has them: what each mount point holds varies (a
    // container's /dev and /sys/fs/cgroup are often tmpfs). statfs calls
    // devtmpfs tmpfs; the mount table tells them apart.
    const struct
    {
        QByteArray path;
        QByteArray type;
        bool kernel;
    } mounted[] = {
        {"/dev", "devtmpfs", true},
        {"/dev/pts", "devpts", true},
        {"/dev/mqueue", "mqueue", true},
        {"/sys/fs/cgroup", "cgroup2", true},
        {"/dev/hugepages", "hugetlbfs", true},
        {"/dev/shm", "tmpfs", false},
        {"/run", "tmpfs", false},
        {"/dev", "tmpfs", false},
    };
    int checked = 0;
    for (const auto &c : mounted) {
        // A mount point has one visible type, so of the two /dev rows at most one runs: devtmpfs
        // expects true, tmpfs expects false.
        if (typeMountedAt(c.path) != c.type)
            continue;
        ++checked;
        EXPECT_EQ(kernelFileSystemAt(c.path), c.kernel)
            << c.path.constData() << " " << c.type.constData();
    }
    // Without this, a machine matching no row, or an unreadable mount table, would pass having
    // checked nothing.
    EXPECT_GT(checked, 0) << "no mount point of the table found";
}

TEST(KernelFileSystems, AreNotListed)
{
    PosixFolderListing listing;
    for (const QString &path :
         {QStringLiteral("/proc"), QStringLiteral("/proc/self/"), QStringLiteral("/sys/")}) {
        FolderListing::Identity id;
        std::vector<FolderListing::Entry> entries{{QStringLiteral("stale"), false}};
        EXPECT_FALSE(listing.list(path, id, entries)) << path.toStdString();
        EXPECT_TRUE(entries.empty());
    }
    // The root folder contains the mount points refused above, yet must itself be listed: the
    // refusal depends on the folder's own file system.
    FolderListing::Identity id;
    std::vector<FolderListing::Entry> entries;
    EXPECT_TRUE(listing.list(QStringLiteral("/"), id, entries));
}

} // namespace
