/*
 * Drives the hand-off from a second copy to the running one over a real Unix socket in a fresh
 * temporary folder. The fixture takes the instance lock, and a test then starts the listener,
 * whose helper reads connections and calls back into wakes_. The test thread plays the running
 * copy's loop: taking requests with pollInstanceHandoff is what lets their answers go out, so
 * senders that wait for an answer run on another thread. Raw sockets stand in for peers that
 * stall, send bad bytes or must be watched before they are answered. The last test checks the
 * request bytes alone, with no socket.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "Tessra_Mutex";

}  // namespace

// Readable failure messages.
void PrintTo(HandoffSendResult result, std::ostream* out) {
    // Indexed by the enumerator's value, so the order must match HandoffSendResult. The function
    // sits outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of
    // the enum.
    const char* const names[] = {"Delivered", "NoListener", "Refused", "TooLarge", "Failed"};
    *out << names[static_cast<int>(result)];
}

namespace {

// A raw client: connected, blocking, so a test can send anything at all.
// Connecting gives up after 5 s when the listener's backlog stays full.
int connectRaw(const std::string& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating NUL, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Five seconds and no microseconds. On Linux the send timeout bounds connect as well as later
    // sends on this socket.
    const timeval limit {5, 0};
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the other end sent before closing, or "<no end>" when it stays open
// past timeoutMs.
std::string readUntilClosed(int fd, int timeoutMs) {
    std::string text;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Worked out anew each round, so a peer that trickles bytes cannot push the deadline back.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p {fd, POLLIN, 0};
        // A poll result of 0 is a timeout. Text read so far is then dropped, so an answer without
        // a close does not pass for a finished one.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) return "<no end>";
        char chunk[64];
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) return text;  // end, or reset after the peer dropped us unread
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Whether the other end has sent something or closed, without waiting.
bool hasInput(int fd) {
    pollfd p {fd, POLLIN, 0};
    // A closed peer also makes the socket readable, so both an answer and a drop count as input.
    return poll(&p, 1, 0) > 0;
}

// Writes what fits; the listener may drop us half-way, which is the point.
void sendIgnoringErrors(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error; otherwise SIGPIPE would end
        // the whole test program.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Plays the running copy: it holds the lock for the whole test, while the listener starts only
// when a test asks, so tests can arrange the socket path beforehand.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessra-handoff-XXXXXX").string();
        // mkdtemp replaces the X's in place and creates the folder with mode 0700, which
        // acquireInstanceLock insists on.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        socketPath_ = instanceHandoffSocketPath(dir_, kName);
        ASSERT_EQ(acquireInstanceLock(lock_, dir_, kName), InstanceLockResult::Acquired);
    }
    void TearDown() override {
        // The listener goes first, while the lock that entitles it to the socket path is still
        // held and the folder still exists. Tests that already stopped it pass through here again.
        stopInstanceHandoffListener(listener_);
        releaseInstanceLock(lock_);
        std::filesystem::remove_all(dir_);
    }

    bool startListening(int readTimeoutMs) {
        // The callback only counts. Tests use the count to learn that a request is queued without
        // taking it.
        return startInstanceHandoffListener(listener_, lock_, dir_, kName, [this] { ++wakes_; }, readTimeoutMs);
    }

    // Collects requests for up to timeoutMs, the way the frame loop would.
    std::vector<HandoffRequest> collect(size_t wanted, int timeoutMs) {
        // Returns as soon as enough have come, and may return more than wanted, since one poll can
        // hand over several. On a timeout it returns what it has, so callers check the size; a
        // short timeout serves to show that nothing arrives.
        std::vector<HandoffRequest> all;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (all.size() < wanted && Clock::now() < deadline) {
            for (HandoffRequest& r : pollInstanceHandoff(listener_)) all.push_back(std::move(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }

    // Second copies, one after the other, on another thread: each waits for
    // the answer, which comes only once this thread (the running copy's
    // loop) has taken its request with collect().
    std::future<std::vector<HandoffSendResult>> sendInTurn(std::vector<std::vector<std::string>> requests,
                                                           int timeoutMs = 5000) {
        // The requests are copied into the task, which outlives this call. The future from
        // std::async waits for the task when destroyed, so a test that returns early still cannot
        // leave the thread using a dead fixture.
        return std::async(std::launch::async, [this, requests, timeoutMs] {
            std::vector<HandoffSendResult> results;
            // The next request starts only after this call returns, which fixes the order of
            // arrival.
            for (const auto& files : requests) results.push_back(sendInstanceHandoff(dir_, kName, files, timeoutMs));
            return results;
        });
    }

    // A raw peer that sends a whole request and then only waits.
    int sendRawRequest(const std::vector<std::string>& files) {
        const int fd = connectRaw(socketPath_);
        if (fd < 0) return -1;
        sendIgnoringErrors(fd, formatHandoffRequest(files));
        // Closing the sending half marks the end of the request, while the other half stays open
        // to receive the answer.
        shutdown(fd, SHUT_WR);
        return fd;
    }

    // Until the helper has queued `count` requests in all.
    bool waitForWakes(int count, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The count runs from the start of the test and is not reset, so callers pass the total so
        // far, not the number of new requests.
        while (wakes_.load() < count) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A socket file as a crashed copy leaves it: bound, never unlinked.
    void leaveDeadSocket() {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // bind creates the socket file and close leaves it behind. With nobody listening, a later
        // connect to it is refused.
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }

    std::string dir_;
    std::string socketPath_;
    InstanceLock lock_;
    InstanceHandoffListener listener_;
    // Atomic because the listener's callback raises it while the test thread reads it.
    std::atomic<int> wakes_ {0};
};

TEST_F(Handoff, FilesAndRaiseRequestsArriveInOrderAndWakeTheLoop) {
    ASSERT_TRUE(startListening(2000));
    struct stat info {};
    // lstat, so a link to a socket would not pass for the socket itself.
    ASSERT_EQ(lstat(socketPath_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // UTF-8 letters, a line feed, outer spaces and a byte that is not valid UTF-8: paths must come
    // back byte for byte.
    const std::vector<std::string> odd = {"/m/Björk – Jóga.mp3", "/m/two\nlines.wav", "/m/ a ", "/m/\xff.flac"};
    auto sent = sendInTurn({odd, {}});
    // Collecting has to come before sent.get(). The sender waits for an answer that only this
    // thread's polling releases, so the other order would block until the sender times out.
    const std::vector<HandoffRequest> got = collect(2, 5000);
    EXPECT_EQ(sent.get(), (std::vector<HandoffSendResult>{HandoffSendResult::Delivered, HandoffSendResult::Delivered}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].files, odd);
    EXPECT_TRUE(got[1].files.empty());
    EXPECT_EQ(wakes_.load(), 2);
    EXPECT_TRUE(pollInstanceHandoff(listener_).empty());

    stopInstanceHandoffListener(listener_);
    // symlink_status looks at the name itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath_)));
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"/m/a.mp3"}), HandoffSendResult::NoListener);
    stopInstanceHandoffListener(listener_);  // harmless twice
}

TEST_F(Handoff, DeadCopysSocketIsReplacedOnlyByTheLockHolder) {
    leaveDeadSocket();
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"/m/a.mp3"}), HandoffSendResult::NoListener);

    InstanceLock notHeld;
    InstanceHandoffListener other;
    // notHeld has fd -1, so the start must fail and, as the next checks show, leave the dead
    // socket where it is.
    EXPECT_FALSE(startInstanceHandoffListener(other, notHeld, dir_, kName, nullptr));
    struct stat info {};
    ASSERT_EQ(lstat(socketPath_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    stopInstanceHandoffListener(other);  // safe on one never started

    ASSERT_TRUE(startListening(2000));
    auto sent = sendInTurn({{"/m/a.mp3"}});
    EXPECT_EQ(collect(1, 5000).size(), 1u);
    EXPECT_EQ(sent.get(), std::vector<HandoffSendResult>{HandoffSendResult::Delivered});
    EXPECT_FALSE(startListening(2000));  // already listening
}

TEST_F(Handoff, BadPeersGetNoAnswerAndQueueNothing) {
    ASSERT_TRUE(startListening(2000));
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string tooManyFiles = kHandoffGreeting;
    // The loop runs through i == kHandoffMaxFiles, giving one file too many. The s suffix keeps
    // the NUL in the literal; a plain one would append just "/a".
    for (size_t i = 0; i <= kHandoffMaxFiles; ++i) tooManyFiles += "/a\0"s;
    const Case cases[] = {
        {"nothing", ""},
        {"garbage", "\x01\x02\xff garbage\n\0\0"s},
        {"unknown version", "tessra-handoff 2\n/m/a.mp3\0"s},
        {"relative path", "tessra-handoff 1\nm/a.mp3\0"s},
        {"cut off before the last NUL", "tessra-handoff 1\n/m/a.mp3\0/m/b"s},
        {"more bytes than allowed", "tessra-handoff 1\n/" + std::string(kHandoffMaxBytes, 'x') + "\0"s},
        {"more files than allowed", tooManyFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectRaw(socketPath_);
        ASSERT_GE(fd, 0);
        sendIgnoringErrors(fd, c.bytes);
        shutdown(fd, SHUT_WR);
        // An empty result means closed without an acknowledgement; a connection left open would
        // read "<no end>".
        EXPECT_EQ(readUntilClosed(fd, 5000), "");
        close(fd);
    }
    // A good request after all of them still gets through, and is the only one.
    auto sent = sendInTurn({{"/m/a.mp3"}});
    std::vector<HandoffRequest> got = collect(1, 5000);
    EXPECT_EQ(sent.get(), std::vector<HandoffSendResult>{HandoffSendResult::Delivered});
    // Keeps looking for another 300 ms, so a bad request that was queued late would show up in the
    // count below.
    for (HandoffRequest& r : collect(1, 300)) got.push_back(std::move(r));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].files, std::vector<std::string>{"/m/a.mp3"});
}

// Peers of our own user that connect and then stall: each is read on its own
// clock, beside the others.
const std::string kIdlePeers[] = {"", kHandoffGreeting, kHandoffGreeting + "/m/half"s};

TEST_F(Handoff, IdlePeersHoldUpNobody) {
    // A limit of 600000 ms is ten minutes, so no peer can time out during the test and hide a
    // listener that serves them one by one.
    ASSERT_TRUE(startListening(600000));
    std::vector<int> idle;
    // Two rounds of three leave six connections open. That must stay below kHandoffMaxConnections,
    // or the real copy would be refused.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& bytes : kIdlePeers) {
            idle.push_back(connectRaw(socketPath_));
            ASSERT_GE(idle.back(), 0);
            sendIgnoringErrors(idle.back(), bytes);
        }
    }
    // The program thread's poll returns at once, with nothing.
    EXPECT_TRUE(pollInstanceHandoff(listener_).empty());
    // A real copy gets through long before any idle peer's limit.
    auto sent = sendInTurn({{"/m/a.mp3"}});
    EXPECT_EQ(collect(1, 5000).size(), 1u);
    EXPECT_EQ(sent.get(), std::vector<HandoffSendResult>{HandoffSendResult::Delivered});
    for (const int fd : idle) {
        EXPECT_FALSE(hasInput(fd)) << "an idle peer was answered or dropped early";
        close(fd);
    }
}

TEST_F(Handoff, IdlePeersAreDroppedAfterTheTimeLimit) {
    ASSERT_TRUE(startListening(300));
    for (const std::string& bytes : kIdlePeers) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const int fd = connectRaw(socketPath_);
        ASSERT_GE(fd, 0);
        sendIgnoringErrors(fd, bytes);
        // The wait is far longer than the 300 ms limit, so a slow machine does not fail the test,
        // yet a peer that is not dropped still does.
        EXPECT_EQ(readUntilClosed(fd, 5000), "");
        close(fd);
    }
    EXPECT_TRUE(pollInstanceHandoff(listener_).empty());
    EXPECT_EQ(wakes_.load(), 0);
}

TEST_F(Handoff, TheAnswerComesOnlyOnceTheProgramTookTheRequest) {
    ASSERT_TRUE(startListening(2000));
    const int first = sendRawRequest({"/m/a.mp3"});
    const int second = sendRawRequest({});
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Both are read and queued, and neither is answered yet.
    ASSERT_TRUE(waitForWakes(2));
    EXPECT_FALSE(hasInput(first));
    EXPECT_FALSE(hasInput(second));

    // One poll takes both requests and releases both answers. Without the wait above it might find
    // just the first.
    EXPECT_EQ(pollInstanceHandoff(listener_).size(), 2u);
    EXPECT_EQ(readUntilClosed(first, 5000), kHandoffAck);
    EXPECT_EQ(readUntilClosed(second, 5000), kHandoffAck);
    close(first);
    close(second);
}

TEST_F(Handoff, ARequestNotTakenBeforeTheStopIsRefused) {
    ASSERT_TRUE(startListening(2000));
    auto sent = sendInTurn({{"/m/a.mp3"}});
    // The request must be queued before the stop; otherwise the sender could find no listener and
    // report NoListener instead of Refused.
    ASSERT_TRUE(waitForWakes(1));
    stopInstanceHandoffListener(listener_);
    EXPECT_EQ(sent.get(), std::vector<HandoffSendResult>{HandoffSendResult::Refused});
    EXPECT_TRUE(pollInstanceHandoff(listener_).empty());
}

TEST_F(Handoff, RequestsBeyondTheQueuesLimitAreRefused) {
    ASSERT_TRUE(startListening(2000));
    std::vector<int> waiting;
    for (size_t i = 0; i < kHandoffMaxPending; ++i) {
        waiting.push_back(sendRawRequest({"/m/" + std::to_string(i) + ".mp3"}));
        ASSERT_GE(waiting.back(), 0);
        // Waiting for each request before sending the next fixes the queue's order, which the
        // check on got.back() relies on.
        ASSERT_TRUE(waitForWakes(static_cast<int>(i) + 1));
    }
    // Can run on this thread, because a refusal does not wait for a poll.
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"/m/over.mp3"}), HandoffSendResult::Refused);

    // Everything queued is still taken and answered, in order.
    const std::vector<HandoffRequest> got = pollInstanceHandoff(listener_);
    ASSERT_EQ(got.size(), kHandoffMaxPending);
    // Names count from 0, so the last one queued carries kHandoffMaxPending - 1.
    EXPECT_EQ(got.back().files, std::vector<std::string>{"/m/" + std::to_string(kHandoffMaxPending - 1) + ".mp3"});
    for (const int fd : waiting) {
        EXPECT_EQ(readUntilClosed(fd, 5000), kHandoffAck);
        close(fd);
    }
    // The taken ones made room again.
    auto sent = sendInTurn({{"/m/later.mp3"}});
    EXPECT_EQ(collect(1, 5000).size(), 1u);
    EXPECT_EQ(sent.get(), std::vector<HandoffSendResult>{HandoffSendResult::Delivered});
}

TEST_F(Handoff, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    ASSERT_TRUE(startListening(600000));
    std::vector<int> idle;
    for (size_t i = 0; i < kHandoffMaxConnections; ++i) {
        idle.push_back(connectRaw(socketPath_));
        ASSERT_GE(idle.back(), 0);
    }
    const int over = connectRaw(socketPath_);
    // Connecting still succeeds over the limit; the refusal shows as a close with no bytes.
    ASSERT_GE(over, 0);
    EXPECT_EQ(readUntilClosed(over, 5000), "");
    close(over);
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"/m/a.mp3"}), HandoffSendResult::Refused);

    // One idle peer leaves; a copy that tries again now gets through.
    close(idle.back());
    idle.pop_back();
    auto sent = std::async(std::launch::async, [this] {
        HandoffSendResult result = HandoffSendResult::Refused;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The listener may not have noticed the closed peer yet, so a refusal is retried for up to
        // five seconds. Another result ends the loop and is checked below.
        while (result == HandoffSendResult::Refused && Clock::now() < deadline) {
            result = sendInstanceHandoff(dir_, kName, {"/m/a.mp3"}, 5000);
        }
        return result;
    });
    EXPECT_EQ(collect(1, 5000).size(), 1u);
    EXPECT_EQ(sent.get(), HandoffSendResult::Delivered);
    for (const int fd : idle) close(fd);
}

TEST_F(Handoff, StopDoesNotWaitForAPeerThatSendsNothing) {
    ASSERT_TRUE(startListening(600000));
    const int silent = connectRaw(socketPath_);
    ASSERT_GE(silent, 0);
    sendIgnoringErrors(silent, kHandoffGreeting);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the helper be inside the read
    const auto start = Clock::now();
    stopInstanceHandoffListener(listener_);
    // Sixty seconds leaves room for a slow machine but is well under the ten-minute read limit, so
    // a stop that waited for the peer would fail.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(readUntilClosed(silent, 5000), "");
    close(silent);
}

TEST_F(Handoff, SenderRefusesWhatItCannotSendWithoutConnecting) {
    ASSERT_TRUE(startListening(2000));
    std::vector<std::string> many(kHandoffMaxFiles + 1, "/a");
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, many), HandoffSendResult::TooLarge);
    // The path alone is kHandoffMaxBytes + 1 bytes, over the limit before the greeting is added.
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"/" + std::string(kHandoffMaxBytes, 'x')}),
              HandoffSendResult::TooLarge);
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {"relative.mp3"}), HandoffSendResult::Failed);
    EXPECT_EQ(sendInstanceHandoff(dir_, kName, {""}), HandoffSendResult::Failed);
    // Nothing may reach the listener: no request within 300 ms, and no wake either.
    EXPECT_TRUE(collect(1, 300).empty());
    EXPECT_EQ(wakes_.load(), 0);
    // The folder has no socket at all.
    EXPECT_EQ(sendInstanceHandoff(dir_ + "/missing", kName, {"/m/a.mp3"}), HandoffSendResult::NoListener);
}

// files is the expected result of a valid case; for an invalid one the test expects its own marker
// instead.
struct ParseCase {
    const char* name;
    std::string bytes;
    bool valid;
    std::vector<std::string> files;
};

TEST(HandoffRequestBytes, ParseTable) {
    const ParseCase cases[] = {
        {"raise only", "tessra-handoff 1\n", true, {}},
        {"two files", "tessra-handoff 1\n/a.mp3\0/b c/d.wav\0"s, true, {"/a.mp3", "/b c/d.wav"}},
        {"line end inside a path", "tessra-handoff 1\n/a\nb\0"s, true, {"/a\nb"}},
        {"empty", "", false, {}},
        {"greeting without its line end", "tessra-handoff 1", false, {}},
        {"other version", "tessra-handoff 10\n", false, {}},
        {"no final NUL", "tessra-handoff 1\n/a", false, {}},
        {"empty path", "tessra-handoff 1\n/a\0\0"s, false, {}},
        {"relative path", "tessra-handoff 1\n/a\0b\0"s, false, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffRequest request;
        // A marker that shows whether a failed parse leaves the caller's request alone.
        request.files = {"untouched"};
        EXPECT_EQ(parseHandoffRequest(c.bytes, request), c.valid);
        EXPECT_EQ(request.files, c.valid ? c.files : std::vector<std::string>{"untouched"});
        if (c.valid) {
            // Formatting must give back the very bytes that were parsed, so the two functions
            // agree on one form.
            EXPECT_EQ(formatHandoffRequest(c.files), c.bytes);
        }
    }
    // The limits hold exactly at their edge.
    const std::string greeting = kHandoffGreeting;
    // The 2 stands for the leading slash and the closing NUL: greeting + 1 + (kHandoffMaxBytes -
    // greeting - 2) + 1 is exactly kHandoffMaxBytes. One more x goes over, and formatting returns
    // "".
    const std::string longest = "/" + std::string(kHandoffMaxBytes - greeting.size() - 2, 'x');
    EXPECT_EQ(formatHandoffRequest({longest}).size(), kHandoffMaxBytes);
    EXPECT_EQ(formatHandoffRequest({longest + "x"}), "");
    HandoffRequest request;
    // Each "/a" takes three bytes with its NUL, so the greeting plus 3 * kHandoffMaxFiles must fit
    // in kHandoffMaxBytes for this to reach the file limit.
    EXPECT_TRUE(parseHandoffRequest(formatHandoffRequest(std::vector<std::string>(kHandoffMaxFiles, "/a")), request));
    EXPECT_EQ(request.files.size(), kHandoffMaxFiles);
}

}  // namespace
