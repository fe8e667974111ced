// What a piece of code prints, for checks of pages run in this process.
#ifndef VBX_TEST_CAPTURED_OUTPUT_H
#define VBX_TEST_CAPTURED_OUTPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

// Everything `action` writes to standard output. The flushes keep what was
// buffered before out of the capture and what `action` printed in it.
inline std::string output_of(const std::function<void()> &action)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

#endif
