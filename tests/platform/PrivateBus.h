#pragma once
// A session bus of this test program's own, started before main() so that every bus
// connection of the program (and of the programs it starts) uses it. Tests that send
// broadcasts or start the real shell then cannot disturb the windows of other test
// programs running at the same time, nor be disturbed by them.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testutil {

class TPrivateSessionBus {
public:
    TPrivateSessionBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const int rc = ::posix_spawnp(&Pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            Pid = -1;
            ::close(out[0]);
            return; // no daemon here: the tests use the bus they were given
        }
        // The daemon prints its address once it listens.
        std::string address;
        char c;
        ssize_t n;
        while ((n = ::read(out[0], &c, 1)) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        if (address.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~TPrivateSessionBus() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGTERM); // our own unreaped child: the pid cannot have been reused
        ::waitpid(Pid, nullptr, 0);
    }
    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

private:
    pid_t Pid = -1;
};

// One per test program (inline: every file that includes this shares it).
inline TPrivateSessionBus PrivateSessionBus;

} // namespace testutil
