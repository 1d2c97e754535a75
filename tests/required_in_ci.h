#pragma once
// What a test needs from outside the project (a suite of ../shared/testdata,
// an unprivileged user to drop to): on a developer's machine a test whose
// need is not met is skipped with its reason; in CI (the environment
// variable CI set to "true" or "1", as .ci/run sets it) it fails instead,
// so that a CI run cannot pass by skipping what it was meant to check.
//
//     CORVELANE_REQUIRE_IN_CI(fs::exists(kSuite), "no TGA suite at " << kSuite);
//
// Like GTEST_SKIP() and GTEST_FAIL(), it returns from the function it is
// written in (a test body or SetUp()) when the need is not met.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace corvelane::test {

// True when the environment says this is a CI run.
inline bool InCi() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view value(ci);
    return value == "true" || value == "TRUE" || value == "True" || value == "1";
}

} // namespace corvelane::test

#define CORVELANE_REQUIRE_IN_CI(met, message)                                                                \
    do {                                                                                                     \
        if (met) break;                                                                                      \
        if (::corvelane::test::InCi())                                                                       \
            GTEST_FAIL() << message << " (CI=true: a test may not skip what it needs)";                      \
        GTEST_SKIP() << message;                                                                             \
    } while (false)
