#include "gateways/PhpCrashGuard.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// A fault this close to the stack pointer is the stack running out (stack-clash probing touches
// one page at a time, frames write above the lowered pointer).
constexpr uintptr_t kBelowSp = 4096;
constexpr uintptr_t kAboveSp = 64 * 1024;
constexpr size_t kAltStackSize = 64 * 1024;

std::mutex installMutex;
int installCount = 0;
struct sigaction previous[kSignalCount];

// Read by the signal handler: plain data only, so no lazy initialisation can run there.
thread_local sigjmp_buf* tJump = nullptr;
thread_local PhpCrashGuard::Fault tFault = {};
thread_local uintptr_t tStackLow = 0; // lowest usable address of the thread's stack
thread_local uintptr_t tGuardLow = 0; // start of the guard region below it
thread_local bool tPrepared = false;

// The alternate stack this thread allocated itself, released when the thread ends.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack() {
        if (memory == nullptr) {
            return;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 &&
            current.ss_sp == static_cast<char*>(memory) + sysconf(_SC_PAGESIZE)) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, size);
    }
};
thread_local AltStack tAltStack;

uintptr_t stackPointerOf(void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

int indexOf(int signal) {
    for (int i = 0; i < kSignalCount; i++) {
        if (kSignals[i] == signal) {
            return i;
        }
    }
    return -1;
}

// Outside a guarded section: whatever handled the signal before us handles it now.
void passOn(int signal, siginfo_t* info, void* context) {
    int i = indexOf(signal);
    const struct sigaction* before = i >= 0 ? &previous[i] : nullptr;
    if (before != nullptr && (before->sa_flags & SA_SIGINFO) && before->sa_sigaction != nullptr) {
        before->sa_sigaction(signal, info, context);
        return;
    }
    if (before != nullptr && before->sa_handler != SIG_DFL && before->sa_handler != SIG_IGN) {
        before->sa_handler(signal);
        return;
    }
    // Default action: returning re-executes the faulting instruction, which now meets it; a
    // signal sent by a process is raised again (it stays blocked until the handler returns).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) {
        raise(signal);
    }
}

void onFault(int signal, siginfo_t* info, void* context) {
    sigjmp_buf* jump = tJump;
    if (jump == nullptr) {
        passOn(signal, info, context);
        return;
    }
    tJump = nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t sp = stackPointerOf(context);
    bool overflow = false;
    if (signal == SIGSEGV || signal == SIGBUS) {
        bool inGuard = tStackLow != 0 && address >= tGuardLow && address < tStackLow;
        bool nearSp = sp != 0 && address + kBelowSp >= sp && address <= sp + kAboveSp;
        overflow = inGuard || nearSp;
    }
    tFault = {signal, info->si_code, address, sp, overflow};
    // The signal stays blocked while its handler runs, and the jump need not restore the mask
    // (saving it costs a system call in every guarded section): unblocked here, a later fault
    // of this thread is caught again.
    sigset_t caught;
    sigemptyset(&caught);
    sigaddset(&caught, signal);
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
    siglongjmp(*jump, 1);
}

} // namespace

void PhpCrashGuard::install() {
    std::lock_guard<std::mutex> lock(installMutex);
    if (installCount++ > 0) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; i++) {
        sigaction(kSignals[i], &action, &previous[i]);
    }
}

void PhpCrashGuard::uninstall() {
    std::lock_guard<std::mutex> lock(installMutex);
    if (installCount == 0 || --installCount > 0) {
        return;
    }
    for (int i = 0; i < kSignalCount; i++) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
}

void PhpCrashGuard::prepareThread() {
    if (tPrepared) {
        return;
    }
    tPrepared = true;

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        size_t guard = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            pthread_attr_getguardsize(&attr, &guard);
            size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            tStackLow = reinterpret_cast<uintptr_t>(base);
            tGuardLow = tStackLow - std::min<uintptr_t>(tStackLow, std::max(guard, page));
        }
        pthread_attr_destroy(&attr);
    }

    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackSize / 2) {
        return;
    }
    // One inaccessible page below the stack keeps an overflowing handler from writing elsewhere.
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t usable = std::max<size_t>(kAltStackSize, static_cast<size_t>(sysconf(_SC_SIGSTKSZ)));
    usable = (usable + page - 1) / page * page;
    void* memory = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, usable + page);
        return;
    }
    tAltStack.memory = memory;
    tAltStack.size = usable + page;
}

void PhpCrashGuard::arm(sigjmp_buf* jump) {
    tJump = jump;
}

void PhpCrashGuard::disarm() {
    tJump = nullptr;
}

bool PhpCrashGuard::isArmed() {
    return tJump != nullptr;
}

const PhpCrashGuard::Fault& PhpCrashGuard::getFault() {
    return tFault;
}

KvString PhpCrashGuard::describe(const Fault& fault) {
    char text[1024];
    void* address = reinterpret_cast<void*>(fault.address);
    if (fault.stackOverflow) {
        snprintf(text, sizeof(text), "PHP has encountered a Stack overflow");
    } else if (fault.signal == SIGSEGV || fault.signal == SIGBUS) {
        snprintf(text, sizeof(text), "PHP has encountered an Access Violation at %p", address);
    } else {
        snprintf(text, sizeof(text), "PHP has encountered an Unhandled Exception Code %d at %p",
                 fault.signal, address);
    }
    return KvString(text);
}
