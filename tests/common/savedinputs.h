#pragma once
// The files a replay test goes through: those of a folder, and the inputs
// that once made a fuzz target fail (tests/data/fuzz-regressions/TARGET), in
// name order so that a failure names the same file on every run.
#include <algorithm>
#include <filesystem>
#include <vector>

// The regular files of dir; none when there is no such folder.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path &dir)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// target: the fuzz target's name (decoder, playlist).
inline std::vector<std::filesystem::path> savedFuzzInputs(const char *target)
{
    return filesIn(std::filesystem::path(VEXA_SOURCE_DIR) / "tests/data/fuzz-regressions" / target);
}
