#ifndef GATEWAYS_PHPWATCHDOG_H
#define GATEWAYS_PHPWATCHDOG_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>

struct zend_atomic_bool_s;

// Ends PHP scripts that run longer than a wall-clock limit. PHP's own limit runs on a
// process-wide CPU timer that every server thread feeds (and its hard timeout ends the whole
// process), so it stays off; instead one thread raises the interrupt flags of the running
// script's executor, and PHP stops the script with its "Maximum execution time" error at the
// next opcode boundary. A script blocked in a system call (sleep(), a read) gets INTERRUPT_SIGNAL
// on its thread first, whose empty handler makes the call return early.
class PhpWatchdog {
public:
    // One script under watch for as long as the object lives. Created on the script's thread,
    // from its executor's fields (EG(timed_out), EG(vm_interrupt), EG(timeout_seconds)).
    // Installed (without SA_RESTART) by the first watch.
    static int interruptSignal();

    class Watch {
    public:
        Watch(zend_atomic_bool_s* timedOut, zend_atomic_bool_s* interrupt, int64_t* timeoutSeconds);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        // Whether interruptAll (a stop), not the time limit, ended the script.
        bool endedByStop() const { return byStop.load(); }

    private:
        friend class PhpWatchdog;
        zend_atomic_bool_s* timedOut;
        zend_atomic_bool_s* interrupt;
        int64_t* timeoutSeconds;
        pthread_t thread;
        std::chrono::steady_clock::time_point deadline;
        long limit;
        bool listed;
        std::atomic<bool> byStop{false};
        Watch* next;
    };

    // Limit in seconds for scripts that start from now on; 0 switches the watch off.
    static void setTimeLimit(long seconds);
    static long getTimeLimit();
    // Stops and joins the thread; a later watch starts it again.
    static void stop();
    // Ends every script running now at its next opcode boundary, limit or not: a server that
    // is stopping must not wait for a script that never ends.
    static void interruptAll();
    // Whether interruptAll was called since the last resume: scripts starting now end at once.
    static bool isInterrupting();
    static void resume();

private:
    static void run();
    // Raises the script's interrupt flags and takes it off the list; the list lock is held.
    static void fire(Watch* watch);
};

#endif
