// ptyrun: runs a program in a pseudo-terminal of its own, reads what it shows, types keys at it
// and checks how it ends. Used by the end-to-end test of the whole program.
//
//   ptyrun [--log FILE] [--timeout MS] [STEP...] -- PROGRAM [ARG...]
//
// Steps, carried out in order:
//   --wait-for TEXT          wait until the output so far contains TEXT
//   --within MS              the next --wait-for fails unless its TEXT shows within MS milliseconds
//   --expect-file-stable FILE MS   fail if FILE grows within the next MS milliseconds
//   --expect-file-growing FILE MS  fail unless FILE grows within MS milliseconds
//   --print-size FILE        print "size FILE BYTES" on standard output
//   --send TEXT              type TEXT into the terminal
//   --sleep MS               let the program run on for MS milliseconds
//   --expect-running         fail if the program has already ended
//   --expect-exit-within MS  fail unless the program ends within MS milliseconds from here
// Option --expect-terminal-restored: fail unless the terminal's modes at the end are those it
// started with (echo, canonical input, output processing, read timing).
// Option --expect-exit CODE: the exit code the program must end with (default 0).
// TEXT may hold \e, \r, \n, \\ and \xHH. After the steps ptyrun waits for the program to end.
// Exit status: 0 when every step held and the program exited with code 0, 1 otherwise (with one
// line on stderr that says why), 2 for a bad command line.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Step {
    std::string kind;
    std::string text;
    long number;
};

int master = -1;
bool outputEnded;  // every holder of the terminal's other side has gone
pid_t child = -1;
bool childEnded;
int childStatus;
std::string shown;
FILE* logFile;

long long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "ptyrun: %s\n", why.c_str());
    if (child > 0 && !childEnded) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (logFile != nullptr) std::fclose(logFile);
    std::exit(1);
}

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "ptyrun: %s (see the top of ptyrun.cpp for the usage)\n", why.c_str());
    std::exit(2);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'e') out += '\x1b';
        else if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == '\\') out += '\\';
        else if (c == 'x' && i + 2 < text.size()) {
            out += (char)std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else usage("unknown escape \\" + std::string(1, c));
    }
    return out;
}

void checkChild() {
    if (childEnded) return;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
        childEnded = true;
        childStatus = status;
    }
}

// Reads what the program shows for up to waitMs; returns early when something arrived.
void pump(int waitMs) {
    if (outputEnded) {
        checkChild();
        if (!childEnded && waitMs > 0) usleep((useconds_t)waitMs * 1000);
        checkChild();
        return;
    }
    pollfd fd = {master, POLLIN, 0};
    int ready = poll(&fd, 1, waitMs);
    if (ready > 0) {
        char bytes[4096];
        ssize_t got = read(master, bytes, sizeof bytes);
        if (got > 0) {
            shown.append(bytes, (size_t)got);
            if (logFile != nullptr) std::fwrite(bytes, 1, (size_t)got, logFile);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            outputEnded = true;  // EIO; the modes can still be read through this side
        }
    }
    checkChild();
}

// Waits until the program has ended and its last output has been read; false on time-out.
bool waitForEnd(long long deadline) {
    while (nowMs() < deadline) {
        pump(20);
        if (childEnded && outputEnded) return true;
        if (childEnded) {
            // Drain what is left without waiting on a terminal that may stay open elsewhere.
            for (int i = 0; i < 50 && !outputEnded; i++) pump(2);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Step> steps;
    std::string logPath;
    long timeoutMs = 60000;
    bool checkModes = false;
    int expectedExit = 0;
    int at = 1;
    for (; at < argc; at++) {
        std::string option = argv[at];
        if (option == "--") {
            at++;
            break;
        }
        if (option == "--expect-terminal-restored") {
            checkModes = true;
            continue;
        }
        if (option == "--expect-exit") {
            if (at + 1 >= argc) usage(option + " needs a value");
            expectedExit = std::atoi(argv[++at]);
            continue;
        }
        if (option == "--print-size") {
            if (at + 1 >= argc) usage(option + " needs a file");
            steps.push_back({option, argv[++at], 0});
            continue;
        }
        if (option == "--expect-file-stable" || option == "--expect-file-growing") {
            if (at + 2 >= argc) usage(option + " needs a file and a time");
            steps.push_back({option, argv[at + 1], std::atol(argv[at + 2])});
            at += 2;
            continue;
        }
        bool takesValue = option == "--log" || option == "--timeout" || option == "--wait-for" ||
                          option == "--send" || option == "--sleep" || option == "--expect-exit-within" ||
                          option == "--within";
        if (!takesValue && option != "--expect-running") usage("unknown option " + option);
        std::string value;
        if (takesValue) {
            if (at + 1 >= argc) usage(option + " needs a value");
            value = argv[++at];
        }
        if (option == "--log") logPath = value;
        else if (option == "--timeout") timeoutMs = std::atol(value.c_str());
        else if (option == "--wait-for" || option == "--send") steps.push_back({option, unescape(value), 0});
        else steps.push_back({option, "", std::atol(value.c_str())});
    }
    if (at >= argc) usage("no program given");

    if (!logPath.empty()) {
        logFile = std::fopen(logPath.c_str(), "wb");
        if (logFile == nullptr) usage("cannot write " + logPath);
    }
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    // The modes a new terminal has, given explicitly so that the end can be compared with them.
    termios initial = {};
    int probeMaster = -1, probeSlave = -1;
    if (openpty(&probeMaster, &probeSlave, nullptr, nullptr, &size) != 0 || tcgetattr(probeSlave, &initial) != 0)
        fail(std::string("openpty: ") + std::strerror(errno));
    close(probeSlave);
    close(probeMaster);
    child = forkpty(&master, nullptr, &initial, &size);
    if (child < 0) fail(std::string("forkpty: ") + std::strerror(errno));
    if (child == 0) {
        execvp(argv[at], argv + at);
        std::fprintf(stderr, "ptyrun: cannot run %s: %s\n", argv[at], std::strerror(errno));
        _exit(127);
    }

    long long deadline = nowMs() + timeoutMs;
    long long stepDeadline = -1;
    for (const Step& step : steps) {
        if (step.kind == "--within") {
            stepDeadline = step.number;
        } else if (step.kind == "--wait-for") {
            long long until = stepDeadline >= 0 ? nowMs() + stepDeadline : deadline;
            stepDeadline = -1;
            while (shown.find(step.text) == std::string::npos) {
                if (nowMs() > until) fail("the text of a --wait-for step did not show in time: " + step.text);
                if (nowMs() > deadline) fail("timed out waiting for the text of a --wait-for step");
                if (childEnded && outputEnded) fail("the program ended before showing the text of a --wait-for step");
                pump(20);
            }
        } else if (step.kind == "--send") {
            if (outputEnded || childEnded) fail("the program ended before a --send step");
            if (write(master, step.text.data(), step.text.size()) != (ssize_t)step.text.size())
                fail(std::string("write to the terminal: ") + std::strerror(errno));
        } else if (step.kind == "--sleep") {
            long long until = nowMs() + step.number;
            while (nowMs() < until) pump((int)(until - nowMs()));
        } else if (step.kind == "--expect-file-stable") {
            long long size = fileSize(step.text), start = nowMs();
            while (nowMs() - start < step.number) {
                pump(10);
                if (fileSize(step.text) != size) fail(step.text + " grew where it should have stood still");
            }
            std::printf("%s stood still at %lld bytes for %ld ms\n", step.text.c_str(), size, step.number);
        } else if (step.kind == "--print-size") {
            std::printf("size %s %lld\n", step.text.c_str(), fileSize(step.text));
            std::fflush(stdout);
        } else if (step.kind == "--expect-file-growing") {
            long long size = fileSize(step.text), start = nowMs();
            while (fileSize(step.text) == size) {
                if (nowMs() - start > step.number) fail(step.text + " did not grow within " + std::to_string(step.number) + " ms");
                pump(10);
            }
        } else if (step.kind == "--expect-running") {
            pump(0);
            if (childEnded) fail("the program ended where it should still be running");
        } else {  // --expect-exit-within
            long long start = nowMs();
            if (!waitForEnd(start + step.number)) fail("the program did not end within " + std::to_string(step.number) + " ms");
            std::printf("ended after %lld ms\n", nowMs() - start);
        }
    }
    if (!waitForEnd(deadline)) fail("timed out after " + std::to_string(timeoutMs) + " ms");
    if (logFile != nullptr) std::fclose(logFile);
    logFile = nullptr;
    if (checkModes) {
        termios final = {};
        if (tcgetattr(master, &final) != 0) fail(std::string("reading the terminal's modes: ") + std::strerror(errno));
        if (final.c_iflag != initial.c_iflag || final.c_oflag != initial.c_oflag ||
            final.c_lflag != initial.c_lflag || final.c_cc[VMIN] != initial.c_cc[VMIN] ||
            final.c_cc[VTIME] != initial.c_cc[VTIME])
            fail("the terminal's modes were not restored");
    }
    if (WIFSIGNALED(childStatus)) fail("the program was killed by signal " + std::to_string(WTERMSIG(childStatus)));
    int code = WEXITSTATUS(childStatus);
    std::printf("exit %d\n", code);
    if (code != expectedExit) fail("the program exited with code " + std::to_string(code));
    return 0;
}
