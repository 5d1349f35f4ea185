// The file as libmpg123 reads it through the reader's buffer window: every
// read after any seek gives the file's bytes at that place, for files smaller
// and larger than the window, and a file cut short after it was opened ends
// the reads instead of repeating or inventing bytes.
#include "engine/filereader.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

std::vector<char> pattern(size_t size)
{
    std::vector<char> bytes(size);
    std::mt19937 rng(7);
    for (char &b : bytes)
        b = static_cast<char>(rng());
    return bytes;
}

std::string write(const QTemporaryDir &dir, const std::vector<char> &bytes)
{
    const std::string path = dir.path().toStdString() + "/file.mp3";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

struct Step
{
    off_t offset;
    int whence;
    size_t bytes; // read after the seek
};

class FileReaderWindow : public ::testing::TestWithParam<size_t>
{
};

TEST_P(FileReaderWindow, ReadsAfterSeeksGiveTheFilesBytes)
{
    const size_t size = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<char> file = pattern(size);
    auto reader = FileReader::open(write(dir, file), nullptr);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->size(), off_t(size));

    const off_t end = off_t(size);
    // What the decoder does: the end for tags, back to the start, frames in
    // order, a jump to an indexed frame, small steps, past the end.
    const Step steps[] = {
        {-128, SEEK_END, 128},    {0, SEEK_SET, 10},   {0, SEEK_CUR, 4000},   {0, SEEK_CUR, 70000},
        {end / 2, SEEK_SET, 417}, {-300, SEEK_CUR, 1}, {5, SEEK_CUR, 3},      {-10, SEEK_END, 100},
        {end + 50, SEEK_SET, 10}, {0, SEEK_END, 10},   {1, SEEK_SET, 200000},
    };
    off_t position = 0;
    for (const Step &s : steps) {
        const off_t want = s.whence == SEEK_SET   ? s.offset
                           : s.whence == SEEK_CUR ? position + s.offset
                                                  : end + s.offset;
        ASSERT_EQ(FileReader::seek(reader.get(), s.offset, s.whence), want)
            << s.offset << " from " << s.whence;
        position = want;
        std::vector<char> got(s.bytes);
        const ssize_t n = FileReader::read(reader.get(), got.data(), got.size());
        const size_t left = position < end ? size_t(end - position) : 0;
        ASSERT_EQ(n, ssize_t(std::min(s.bytes, left))) << "at " << position;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, file.begin() + position))
            << "at " << position;
        position += n;
    }
    EXPECT_EQ(FileReader::seek(reader.get(), -1, SEEK_SET), -1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileReaderWindow,
                         ::testing::Values(size_t(1000), size_t(64 * 1024), size_t(300 * 1000)));

TEST(FileReader, AFileCutShortAfterOpeningEndsTheReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<char> file = pattern(200000);
    const std::string path = write(dir, file);
    auto reader = FileReader::open(path, nullptr);
    ASSERT_TRUE(reader);
    ASSERT_EQ(::truncate(path.c_str(), 150000), 0);

    std::vector<char> got(4096);
    ASSERT_EQ(FileReader::seek(reader.get(), -128, SEEK_END), 200000 - 128);
    EXPECT_EQ(FileReader::read(reader.get(), got.data(), 128), 0);
    ASSERT_EQ(FileReader::seek(reader.get(), 149000, SEEK_SET), 149000);
    ASSERT_EQ(FileReader::read(reader.get(), got.data(), got.size()), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, file.begin() + 149000));
    EXPECT_EQ(FileReader::read(reader.get(), got.data(), got.size()), 0);
}

} // namespace
