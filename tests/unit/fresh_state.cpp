// Every unit test starts from the state a run of qorn starts from: the
// whole data space cleared, FS, RS and the heap as at start-up. Tests
// write where they like in the data space (a word at address 0xFFFF puts
// its high byte at address 0), so without this a test's result could
// depend on which tests ran before it in the same process; with it the
// suite passes in any order (--gtest_shuffle) and repeated.
#include <gtest/gtest.h>

#include "driver.h"

namespace qorn {
namespace {

struct FreshState : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset_state(); }
};

// Registered before main runs, so that it is in place for the first test
// whichever main (GoogleTest's own) starts the suite.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();

}  // namespace
}  // namespace qorn
