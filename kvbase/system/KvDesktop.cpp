/*
 * Starts the desktop's opener, xdg-open, with the target as its only argument, through
 * posix_spawnp, so PATH is searched and no shell reads the target. Before the spawn, the code sets
 * which descriptors close in the child and resets the child's signals. A detached thread then
 * waits for the child. Only the success of the spawn itself is returned.
 */
#include "kvbase/system/KvDesktop.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool KvDesktop::open(const char* target) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // Descriptors 3 and above close in the child, while 0-2 stay, so the opener shares the
    // caller's standard input and output.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Programs that block or ignore signals (a GUI reading them by signalfd) must not pass
    // that on to the desktop's opener.
    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // argv needs non-const char pointers, so the name is kept in a writable array instead of a
    // literal.
    char program[] = "xdg-open";
    // A null target becomes an empty argument, so argv always holds the name, one argument and the
    // terminator.
    std::string argument(target ? target : "");
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    // The waiter reaps the child without blocking open(). It loops only while a signal interrupts
    // waitpid.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
