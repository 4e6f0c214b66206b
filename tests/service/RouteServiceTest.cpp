#include "service/RouteService.h"

#include <pthread.h>
#include <cstdint>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "jcompat/Exceptions.h"
#include "service/LargeStack.h"
#include "service/ServiceLineProtocol.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/TestPlatform.h"

using ferrow::service::onLargeStack;
using ferrow::service::RouteService;
using ferrow::service::ServiceLineProtocol;

namespace {

RouteService::Answer answerFor(const std::string& line, const std::string& segmentDir = "no-such-directory") {
    return RouteService::answer(line, line.find('\t'), segmentDir);
}

} // namespace

TEST(RouteServiceAnswer, ParameterErrors) {
    auto answer = answerFor("7\tlonlats=1,2");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "profile parameter not set");
    answer = answerFor("7\tprofile=%G1");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "URLDecoder: Illegal hex characters in escape (%) pattern");
    // The query is everything after the first TAB, further TABs included.
    answer = answerFor("7\tx=1\tprofile=p");
    EXPECT_EQ(answer.text, "profile parameter not set"); // one pair: x = "1<TAB>profile"
    answer = answerFor("7\tprofile=a\tb");
    EXPECT_EQ(answer.text, "lonlats parameter not set");
}

TEST(RouteServiceAnswer, ProfileRequestsReachTheEngine) {
    const ferrow::testsupport::TempDirectory noSegments;
    const auto answer =
        answerFor("1\tprofile=" FERROW_SOURCE_DIR "/profiles/car.vpf&lonlats=8.0,50.0;8.01,50.01", noSegments.path());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "datafile E5_N50.rd5 not found");
}

namespace {

// What serve writes for the input text.
std::string served(const std::string& input) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::fputs(input.c_str(), in);
    std::rewind(in);
    ServiceLineProtocol::serve(in, out, "no-such-directory");
    std::rewind(out);
    std::string text;
    for (int c = std::getc(out); c != EOF; c = std::getc(out)) text += static_cast<char>(c);
    std::fclose(in);
    std::fclose(out);
    return text;
}

} // namespace

// Each line answered in turn until "quit"; a read error reaches the caller.
TEST(ServiceLineProtocolServe, AnswersEachLineUntilQuitAndRaisesReadErrors) {
    EXPECT_EQ(served("no tab\n7\tlonlats=1,2\r\n8\tprofile=a\tb\nquit\n9\tlonlats=1,2\n"),
              "7\t0\tprofile parameter not set\n8\t0\tlonlats parameter not set\n");
    EXPECT_EQ(served("5\tx=1"), "5\t0\tprofile parameter not set\n"); // the last line needs no line feed
    EXPECT_EQ(served(""), "");

    const ferrow::testsupport::TempDirectory dir;
    const std::string path = dir.path() + "/input";
    std::FILE* notReadable = std::fopen(path.c_str(), "w");
    ASSERT_NE(notReadable, nullptr);
    EXPECT_THROW(ServiceLineProtocol::serve(notReadable, stdout, "no-such-directory"), ferrow::jcompat::IOException);
    std::fclose(notReadable);
}

TEST(ServiceLineProtocolAnswerLine, FlagAndLineBreaksReplaced) {
    EXPECT_EQ(ServiceLineProtocol::answerLine("id 1", {"a\nb\r\nc", false}), "id 1\t0\ta b  c\n");
    EXPECT_EQ(ServiceLineProtocol::answerLine("", {"{}", true}), "\t1\t{}\n");
    // Breaks at either end and in a row, a text of breaks only, none at all.
    EXPECT_EQ(ServiceLineProtocol::answerLine("7", {"\r\nx\n\n", true}), "7\t1\t  x  \n");
    EXPECT_EQ(ServiceLineProtocol::answerLine("7", {"\n\r\n", false}), "7\t0\t   \n");
    EXPECT_EQ(ServiceLineProtocol::answerLine("7", {"", false}), "7\t0\t\n");
    // A long text keeps every other byte, also the NULs and tabs in it.
    std::string text;
    std::string expected = "long\t1\t";
    for (int i = 0; i < 5000; ++i) {
        const char c = "ab\n\t\0\r"[i % 6];
        text += c;
        expected += (c == '\n' || c == '\r') ? ' ' : c;
    }
    expected += '\n';
    EXPECT_EQ(ServiceLineProtocol::answerLine("long", {text, true}), expected);
}

TEST(LargeStack, RunsOnANamedThreadWithTheLargeStack) {
    const pthread_t caller = pthread_self();
    struct Seen {
        std::string name;
        std::size_t stackSize = 0;
        bool otherThread = false;
    };
    const Seen seen = onLargeStack([&] {
        Seen result;
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        result.name = name;
        result.stackSize = ferrow::testsupport::currentThreadStackSize();
        result.otherThread = !pthread_equal(caller, pthread_self());
        return result;
    });
    EXPECT_EQ(seen.name, "ostrand");
    EXPECT_GE(seen.stackSize, std::size_t{268435456});
    EXPECT_TRUE(seen.otherThread);
}

// Workers one after another run on one stack; a worker started while
// another still runs (callers on two threads) runs on a stack of its own.
TEST(LargeStack, WorkersInTurnShareOneStack) {
    const auto here = [] { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); };
    const std::uintptr_t first = onLargeStack(here);
    EXPECT_EQ(onLargeStack(here), first);

    std::promise<void> started;
    std::promise<void> release;
    std::future<void> released = release.get_future();
    std::thread other([&] {
        onLargeStack([&] {
            started.set_value();
            released.wait();
            return 0;
        });
    });
    started.get_future().wait();
    const std::uintptr_t meanwhile = onLargeStack(here);
    release.set_value();
    other.join();
    EXPECT_GT(meanwhile > first ? meanwhile - first : first - meanwhile, std::uintptr_t{268435456} / 2);
    EXPECT_EQ(onLargeStack(here), first);
}

TEST(LargeStack, EscapingFailureIsRaisedOnTheCaller) {
    try {
        onLargeStack([]() -> int { throw ferrow::jcompat::IllegalStateException("from the worker"); });
        FAIL() << "no failure";
    } catch (const ferrow::jcompat::IllegalStateException& e) {
        EXPECT_EQ(e.getMessage(), "from the worker");
    }
    EXPECT_THROW(onLargeStack([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    // Many requests in a row: every worker is joined, so no stack is left behind.
    int sum = 0;
    for (int i = 0; i < 200; ++i) sum += onLargeStack([i] { return i; });
    EXPECT_EQ(sum, 199 * 200 / 2);
}
