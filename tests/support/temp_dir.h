// A private folder for a test's files, under $TMPDIR or /tmp, removed with
// everything in it when the object goes.
#ifndef VBX_TEST_TEMP_DIR_H
#define VBX_TEST_TEMP_DIR_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

class TempDir {
public:
    // A test cannot go on without its folder: a failure ends the program.
    explicit TempDir(const std::string &prefix = "vbx-test")
    {
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(&path[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
    }
    TempDir(TempDir &&other) noexcept : path(std::move(other.path)) { other.path.clear(); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    TempDir &operator=(TempDir &&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }

    std::string path;
};

#endif
