#ifndef GATEWAYS_PHPCRASHGUARD_H
#define GATEWAYS_PHPCRASHGUARD_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "kvbase/core/KvString.h"

// Shields the server from crashes inside PHP. While a thread is inside a guarded section, the
// synchronous fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are taken on the thread's own
// alternate signal stack and end in a siglongjmp back to the section's sigsetjmp; outside a
// section the disposition that existed before install() stands.
//
// Usage, in a frame that stays live for the whole section and owns no C++ object that the jump
// could skip:
//     sigjmp_buf jump;
//     if (sigsetjmp(jump, 0) == 0) { PhpCrashGuard::arm(&jump); ...; PhpCrashGuard::disarm(); }
//     else { ... PhpCrashGuard::getFault() ... }
class PhpCrashGuard {
public:
    // One caught fault of the calling thread.
    struct Fault {
        int signal;
        int code; // si_code
        uintptr_t
            address; // si_addr: the faulting data address, or the instruction for SIGILL/SIGFPE
        uintptr_t stackPointer;
        bool stackOverflow; // the address lies in the thread's stack guard region or next to its
                            // stack pointer (a fiber's stack too)
    };

    // Process-wide handlers; counted, the last uninstall() restores the previous dispositions.
    static void install();
    static void uninstall();
    // Gives the calling thread its alternate signal stack (kept until the thread ends; a stack the
    // thread already has is used as it is) and records its stack bounds. Cheap after the first
    // call.
    static void prepareThread();

    // `jump` must come from sigsetjmp in a frame that outlives the section; the signal mask
    // need not be saved (the handler unblocks the signal it caught before it jumps).
    static void arm(sigjmp_buf* jump);
    static void disarm();
    static bool isArmed();

    // The last fault caught on the calling thread.
    static const Fault& getFault();
    // The text reported for a fault: "PHP has encountered a Stack overflow", "... an Access
    // Violation at %p" (SIGSEGV, SIGBUS) or "... an Unhandled Exception Code %d at %p".
    static KvString describe(const Fault& fault);
};

#endif
