/*
 * Tests the frame format shared with the web-view helper, and the connection that carries it.
 * encodeFrame writes each frame as a four-byte length followed by a body. A FrameReader is fed
 * arbitrary slices through append() and drained with next() until it yields nothing; failed()
 * reports a stream that cannot go on. The HelperProcess tests hand one end of a socket pair to
 * adopt(), with a callback for each frame and one for the end, and play the helper on the other
 * end. They check order, completeness, interrupted sends and a peer that has gone.
 */
#include "WebViewFrames.h"
#include "WebViewHelperProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mavrisk::webview;

namespace
{
// Strips the four-byte length header that precedes every body, leaving bytes that frameOf below
// can re-wrap.
std::string bodyOf(const std::string& encoded)
{
    return encoded.substr(4);
}

// Feeds bytes to a reader in pieces of random sizes and collects every frame it yields.
std::vector<Frame> readInPieces(const std::string& stream, unsigned seed)
{
    FrameReader reader;
    std::vector<Frame> out;
    std::mt19937 random(seed);
    for (std::size_t at = 0; at < stream.size();)
    {
        // Pieces run from 1 to 9000 bytes, capped at what remains, so frames and even their
        // headers are split across appends; the fixed seed makes every run cut in the same places.
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + random() % 9000);
        reader.append(stream.data() + at, piece);
        at += piece;
        // Drains after every append, since one piece can complete several frames or none.
        while (auto frame = reader.next())
            out.push_back(std::move(*frame));
    }
    return out;
}
} // namespace

TEST(WebViewFrames, RoundTripKeepsTypeAndEveryByte)
{
    // Giving the length 16 keeps the leading NUL and every byte after it, where a plain C-string
    // constructor would stop at the first byte.
    const std::string binary("\0\x01\xff</script>\n\"é", 16);
    const std::vector<Frame> frames = {
        {FrameType::init, {"12345", "1400", "781", "1", "", "window.a = 1;"}},
        {FrameType::resourceReply, {"7", "1", "text/html", binary}},
        {FrameType::started, {}},
        {FrameType::pageEvent, {""}},
    };
    std::string stream;
    for (const auto& f : frames)
        stream += encodeFrame(f);
    const auto decoded = readInPieces(stream, 1);
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ(decoded[i].type, frames[i].type);
        EXPECT_EQ(decoded[i].fields, frames[i].fields);
    }
}

TEST(WebViewFrames, CarriesASixAndAHalfMegabytePage)
{
    std::string page(6'500'000, 'x');
    // Varies bytes through the page so a dropped, repeated or shifted chunk changes the content
    // instead of matching another run of x.
    for (std::size_t i = 0; i < page.size(); i += 4099)
        page[i] = static_cast<char>(i % 251);
    const auto decoded =
        readInPieces(encodeFrame({FrameType::resourceReply, {"1", "1", "text/html", page}}), 2);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].fields[3], page);
}

TEST(WebViewFrames, MalformedFramesAreSkippedAndTheStreamGoesOn)
{
    const std::string good = encodeFrame({FrameType::pageEvent, {"{\"eventId\":\"a\"}"}});
    std::string body = bodyOf(good);
    // Wraps any body in a little-endian 32-bit length, the header bodyOf strips, so bodies
    // encodeFrame would never produce can reach the reader.
    auto frameOf = [](const std::string& b)
    {
        std::string out(4, '\0');
        const auto n = static_cast<std::uint32_t>(b.size());
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xffu);
        return out + b;
    };
    std::string truncatedField = body;
    truncatedField.pop_back();
    std::string hugeCount = body;
    // Sets the four bytes after the first to 0xff, which per its label claims more fields than the
    // body can hold.
    hugeCount[1] = hugeCount[2] = hugeCount[3] = hugeCount[4] = '\xff';
    std::string trailing = body + "!";
    // [why it is malformed, frame body]
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"empty body", ""},
        {"field longer than the frame", truncatedField},
        {"field count beyond the frame", hugeCount},
        {"bytes after the last field", trailing},
        {"count cut short", std::string(1, '\x42') + "\x01"},
    };
    std::string stream;
    // Each broken frame is followed by a good one, so five broken plus five good must decode to
    // exactly the five good: the reader drops only the broken frame and carries on at the next
    // header.
    for (const auto& [why, b] : broken)
        stream += frameOf(b) + good;
    const auto decoded = readInPieces(stream, 3);
    ASSERT_EQ(decoded.size(), broken.size());
    for (const auto& f : decoded)
        EXPECT_EQ(f.fields, std::vector<std::string>{"{\"eventId\":\"a\"}"});
}

TEST(WebViewFrames, AnAnnouncedFrameBeyondTheLimitStopsTheStream)
{
    FrameReader reader;
    // Unlike a malformed body, which is skipped, an oversized announcement ends the stream: the
    // good frame appended after it is never returned, and failed() turns true.
    const std::string tooLong = "\xff\xff\xff\x7f";
    reader.append(tooLong.data(), tooLong.size());
    const auto after = encodeFrame({FrameType::started, {}});
    reader.append(after.data(), after.size());
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.failed());
}

TEST(WebViewHelperProcess, FiveThousandEventsArriveCompleteAndInOrder)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> received;
    bool ended = false;
    // The test thread sits in wait_for while frames arrive, so the callbacks run on another
    // thread; the mutex guards received and ended.
    auto connection = HelperProcess::adopt(
        ends[0],
        [&](Frame f)
        {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(f.fields.empty() ? "" : f.fields[0]);
            changed.notify_all();
        },
        [&]
        {
            std::lock_guard<std::mutex> guard(lock);
            ended = true;
            changed.notify_all();
        });

    constexpr int count = 5000;
    std::thread peer(
        [fd = ends[1]]
        {
            for (int i = 0; i < count; ++i)
            {
                // Payloads grow by 0 to 299 dots, so frames straddle socket reads at varying
                // points; the leading number makes order checkable.
                const auto bytes =
                    encodeFrame({FrameType::pageEvent,
                                 {std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '.')}});
                ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            }
            close(fd);
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waiting for the end rather than a count relies on the end callback following the last
        // frame.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return ended; }));
    }
    peer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(received[static_cast<std::size_t>(i)],
                  std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '.'));
}

// A send goes out as the frame's pieces, written from where they lie. A host's signals interrupt a
// blocked send after part of it went out (the handler here does not restart calls, as a host's may
// not), so each send stops inside pieces, between them and before empty ones, and must go on from
// exactly there; a frame of more pieces than one call can take goes out in several.
TEST(WebViewHelperProcess, SentFramesArriveWholeThoughSignalsInterruptTheSending)
{
    struct sigaction interrupting
    {
    };
    // sa_flags stays zero, so SA_RESTART is not set and an interrupted write returns early with
    // EINTR or a short count rather than being restarted.
    interrupting.sa_handler = [](int) {};
    struct sigaction before
    {
    };
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &before), 0);

    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int small = 4096;
    // A small send buffer makes large frames block partway through, where the signals can land.
    ASSERT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const timeval patience{60, 0}; // a lost byte ends the reading instead of hanging the test
    ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    auto connection = HelperProcess::adopt(
        ends[0], [](Frame) {}, [] {});

    std::string page(3'000'000, 'x');
    for (std::size_t i = 0; i < page.size(); i += 4099)
        page[i] = static_cast<char>(i % 251);
    Frame manyScripts{FrameType::init, {}};
    for (int i = 0; i < 3000; ++i)
        manyScripts.fields.push_back(i % 3 == 0 ? "" : "window.s" + std::to_string(i) + " = 1;");
    const std::vector<Frame> frames = {
        {FrameType::resourceReply, {"7", "1", "text/html", page}},
        {FrameType::resourceReply, {"8", "0", "", ""}},
        {FrameType::close, {}},
        manyScripts,
        {FrameType::evaluate, {"", std::string(70000, 'e'), ""}},
    };

    std::atomic<bool> sending{true};
    // The signal is aimed at this thread, the one calling send below, so the interruptions fall
    // inside send.
    const pthread_t sender = pthread_self();
    std::thread interrupter(
        [&]
        {
            while (sending)
            {
                pthread_kill(sender, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    std::vector<Frame> received;
    std::thread peer(
        [&, fd = ends[1]]
        {
            FrameReader reader;
            char buffer[1500];
            // Reading 1500 bytes at a time, the peer sees each large frame in many pieces and
            // stops once every frame is decoded.
            while (received.size() < frames.size())
            {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    shutdown(fd, SHUT_RDWR); // a send still waiting fails instead of hanging the test
                    return;
                }
                reader.append(buffer, static_cast<std::size_t>(n));
                while (auto frame = reader.next())
                    received.push_back(std::move(*frame));
            }
        });
    for (const auto& frame : frames)
        EXPECT_TRUE(connection->send(frame));
    sending = false;
    interrupter.join();
    peer.join();
    close(ends[1]);
    sigaction(SIGUSR1, &before, nullptr);

    ASSERT_EQ(received.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ(received[i].type, frames[i].type);
        EXPECT_EQ(received[i].fields, frames[i].fields);
    }
}

TEST(WebViewHelperProcess, SendingToAClosedPeerFailsQuietly)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    auto connection = HelperProcess::adopt(
        ends[0], [](Frame) {}, [] {});
    close(ends[1]);
    // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test binary (and a host).
    bool anyFailed = false;
    // Sends up to 100 frames of about 100 KB each and stops at the first failure; the test asks
    // only that some send reports the closed peer.
    for (int i = 0; i < 100 && !anyFailed; ++i)
        anyFailed = !connection->send({FrameType::evaluate, {"1", std::string(100000, 'x')}});
    EXPECT_TRUE(anyFailed);
}

TEST(WebViewHelperProcess, AMissingExecutableGivesNothing)
{
    // spawn gives a null pointer, rather than a connection, when the executable does not exist.
    EXPECT_EQ(HelperProcess::spawn(
                  "/nonexistent/MavriskWebView", [](Frame) {}, [] {}),
              nullptr);
}
