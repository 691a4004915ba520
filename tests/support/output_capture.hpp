#pragma once
// What a piece of code prints on standard output and standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace test_support {

struct CapturedOutput {
    std::string out, err;
};

inline CapturedOutput capture_output(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run();
    CapturedOutput o;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

} // namespace test_support
