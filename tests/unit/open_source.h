// Shared by the unit tests that read through the character reader: a
// temporary file with given bytes, opened as the current input source on a
// fresh program state, and closed and removed again at the end of the scope.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver.h"
#include "input.h"

namespace qorn {

inline std::string temp_file(const std::string& content) {
    char path[] = "/tmp/qorn-unit-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
}

struct OpenSource {
    explicit OpenSource(const std::string& content) : path(temp_file(content)) {
        reset_state();
        open_input(path.c_str());
    }
    ~OpenSource() {
        close_input();
        std::remove(path.c_str());
    }
    std::string path;
};

}  // namespace qorn
