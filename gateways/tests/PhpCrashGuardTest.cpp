// The crash guard on its own, without PHP: faults inside a guarded section come back as a
// Fault with the right text; outside it the default action stands.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "gateways/PhpCrashGuard.h"

namespace {

// Runs `fault` inside a guarded section on a fresh thread; true when the guard caught it.
template <typename F> bool runGuarded(F fault, PhpCrashGuard::Fault& caught) {
    bool jumped = false;
    std::thread worker([&] {
        PhpCrashGuard::prepareThread();
        static thread_local sigjmp_buf jump;
        if (sigsetjmp(jump, 1) == 0) {
            PhpCrashGuard::arm(&jump);
            fault();
            PhpCrashGuard::disarm();
        } else {
            jumped = true;
            caught = PhpCrashGuard::getFault();
        }
        EXPECT_FALSE(PhpCrashGuard::isArmed());
    });
    worker.join();
    return jumped;
}

class PhpCrashGuardTest : public ::testing::Test {
protected:
    void SetUp() override { PhpCrashGuard::install(); }
    void TearDown() override { PhpCrashGuard::uninstall(); }
};

TEST_F(PhpCrashGuardTest, InvalidWriteIsAnAccessViolation) {
    PhpCrashGuard::Fault fault{};
    volatile uintptr_t address = 8;
    ASSERT_TRUE(runGuarded([&] { *reinterpret_cast<volatile int*>(address) = 1; }, fault));
    EXPECT_EQ(fault.signal, SIGSEGV);
    EXPECT_EQ(fault.address, 8u);
    EXPECT_FALSE(fault.stackOverflow);
    EXPECT_EQ(std::string(PhpCrashGuard::describe(fault).c_str()),
              "PHP has encountered an Access Violation at 0x8");
}

TEST_F(PhpCrashGuardTest, OtherSignalsAreUnhandledExceptions) {
    PhpCrashGuard::Fault fault{};
    ASSERT_TRUE(runGuarded([] { raise(SIGFPE); }, fault));
    EXPECT_EQ(fault.signal, SIGFPE);
    std::string text = PhpCrashGuard::describe(fault).c_str();
    EXPECT_EQ(text.rfind("PHP has encountered an Unhandled Exception Code 8 at ", 0), 0u) << text;
}

TEST_F(PhpCrashGuardTest, NothingHappensWithoutAFault) {
    PhpCrashGuard::Fault fault{};
    int ran = 0;
    EXPECT_FALSE(runGuarded([&] { ran++; }, fault));
    EXPECT_EQ(ran, 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a sanitizer its own handler reports the fault instead of the default action.
TEST(PhpCrashGuardDeathTest, OutsideASectionTheDefaultActionStands) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PhpCrashGuard::install();
            PhpCrashGuard::prepareThread();
            volatile uintptr_t address = 8;
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}
#endif

} // namespace
