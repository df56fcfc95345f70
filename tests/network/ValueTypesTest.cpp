/*
 * Unit tests for the network layer's value types: URL attribute maps and escaping, scheme parsing,
 * the zero-terminated Memory buffer, Response, UploadedData, Request and Task. Table-driven suites
 * pair inputs with the exact text expected. The other tests check copy and move behaviour. A copy
 * gets its own block yet compares unequal to its source, and moving a Request or Task hands over
 * its user data or action so that each is released once. Escape takes a handle from
 * curl_easy_init, and each test that creates one cleans it up.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Network/Memory.h"
#include "Network/Request.h"
#include "Network/Response.h"
#include "Network/Task.h"
#include "Network/URL.h"
#include "Network/UploadedData.h"

namespace {

using Http::URL;

// One row of the ToString table: an attribute map and the exact text it should join to.
struct AttribCase {
    URL::AttribMap map;
    std::string text;
};

class AttribMapToString : public testing::TestWithParam<AttribCase> {};

// ToString joins key=value pairs with & in the map's key order and copies values as they are, so
// the reserved characters in the fourth row stay unescaped.
TEST_P(AttribMapToString, JoinsEntriesInKeyOrderUnescaped) {
    EXPECT_EQ(GetParam().map.ToString(), GetParam().text);
}

// Keys sort by byte value, so uppercase B (66) comes before lowercase a (97) in the last row; an
// empty map gives an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, AttribMapToString,
                         testing::Values(AttribCase{{{"k", "v"}}, "k=v"},
                                         AttribCase{{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
                                         AttribCase{{}, ""},
                                         AttribCase{{{"q", "a b&c=d"}}, "q=a b&c=d"},
                                         AttribCase{{{"B", "x"}, {"a", "y"}}, "B=x&a=y"}));

TEST(AttribMap, FirstValueOfAKeyStaysOnlyIndexingOverwrites) {
    // A duplicate key in the initializer list keeps its first value, as insert does below; only
    // operator[] replaces it.
    URL::AttribMap map{{"k", "first"}, {"k", "second"}};
    EXPECT_EQ(map["k"], "first");
    map.insert({"k", "third"});
    EXPECT_EQ(map["k"], "first");
    map["k"] = "fourth";
    EXPECT_EQ(map["k"], "fourth");
    // Indexing a missing key yields an empty value and adds the key, which is why the size is 2: k
    // and absent.
    EXPECT_EQ(map["absent"], "");
    EXPECT_EQ(map.size(), 2u);
}

struct EscapeCase {
    std::string host, path;
    URL::AttribMap map;
    std::string text;
};

class UrlEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(UrlEscape, ComposesTheTextWithEscapedValues) {
    // Escape works with a live easy handle, which is freed at the end of each case.
    CURL* curl = curl_easy_init();
    URL url(GetParam().host, GetParam().path, GetParam().map);
    // A URL built from host, path and map has no text until Escape composes it.
    EXPECT_EQ(url.ToString(), "");
    url.Escape(curl);
    EXPECT_EQ(url.ToString(), GetParam().text);
    curl_easy_cleanup(curl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEscape,
    testing::Values(
        EscapeCase{
            "srv/", "index.php", {{"b", "x y"}, {"a", "1"}}, "http://srv/index.php?a=1&b=x%20y"},
        EscapeCase{"srv/", "index.php", {}, "http://srv/index.php"},
        EscapeCase{"h/", "p", {{"v", "a&b=c d"}}, "http://h/p?v=a%26b%3Dc%20d"},
        EscapeCase{"h/", "p", {{"v", "\xe4\xb8\xad-._~"}}, "http://h/p?v=%E4%B8%AD-._~"},
        EscapeCase{
            "h/", "p", {{"code", "code\xB2\xE2\xCA\xD4"}}, "http://h/p?code=code%B2%E2%CA%D4"},
        EscapeCase{"h/", "p", {{"a b", "1"}}, "http://h/p?a b=1"}));

// An address given whole is expected back unchanged after Escape, even with a space and a
// malformed %zz, and Escape needs no handle for it.
TEST(Url, AWholeAddressIsKeptByteForByte) {
    const std::string address = "http://host/a b?x=1&y=%zz";
    URL url(address);
    EXPECT_EQ(url.Scheme(), "");
    url.Escape(nullptr);
    EXPECT_EQ(url.ToString(), address);
}

// A second Escape must not escape the already composed text again.
TEST(Url, EscapeDoesNothingOnceComposed) {
    CURL* curl = curl_easy_init();
    URL url("h/", "p", {{"a", "1"}});
    url.Escape(curl);
    url.Escape(curl);
    EXPECT_EQ(url.ToString(), "http://h/p?a=1");
    curl_easy_cleanup(curl);
}

TEST(Url, CopiesCompareEqualField) {
    URL a("h/", "p", {{"a", "1"}});
    URL b = a;
    EXPECT_TRUE(a == b);
    URL c("h/", "p", {{"a", "2"}});
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.GetAttribMap().at("a"), "1");
    EXPECT_EQ(a.Scheme(), "http");
}

struct SchemeCase {
    std::string address, scheme;
    bool http;
};

class UrlScheme : public testing::TestWithParam<SchemeCase> {};

// SchemeOf lowercases the part before ://, so HTTPS gives https, and yields empty when that part
// is missing or holds a space; IsHttpAddress holds only for http and https among these rows.
TEST_P(UrlScheme, IsReadAndChecked) {
    EXPECT_EQ(URL::SchemeOf(GetParam().address), GetParam().scheme);
    EXPECT_EQ(URL::IsHttpAddress(GetParam().address), GetParam().http);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlScheme,
    testing::Values(SchemeCase{.address = "http://a/b", .scheme = "http", .http = true},
                    SchemeCase{.address = "HTTPS://a/b", .scheme = "https", .http = true},
                    SchemeCase{.address = "file:///etc/passwd", .scheme = "file", .http = false},
                    SchemeCase{.address = "ftp://a", .scheme = "ftp", .http = false},
                    SchemeCase{.address = "a/b", .scheme = "", .http = false},
                    SchemeCase{.address = "", .scheme = "", .http = false},
                    SchemeCase{.address = "://x", .scheme = "", .http = false},
                    SchemeCase{.address = "ht tp://x", .scheme = "", .http = false}));

// Even when empty, the buffer owns a block holding one zero byte, so MemoryAddr can always be read
// as a C string.
TEST(Memory, FreshBufferIsEmptyAndZeroTerminated) {
    Http::Memory m;
    ASSERT_NE(m.MemoryAddr(), nullptr);
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.MemoryAddr()[0], '\0');
}

TEST(Memory, AppendKeepsATrailingZeroAndRespectsTheLimit) {
    Http::Memory m;
    ASSERT_TRUE(m.Append("hello", 5));
    ASSERT_TRUE(m.Append(" world", 6));
    EXPECT_STREQ(m.MemoryAddr(), "hello world");
    EXPECT_EQ(m.Size(), 11u);
    // The third argument caps the resulting size: 11 + 1 = 12 exceeds 11 and is refused, while a
    // cap of 12 admits it.
    EXPECT_FALSE(m.Append("!", 1, 11));
    EXPECT_EQ(m.Size(), 11u);
    EXPECT_TRUE(m.Append("!", 1, 12));
    // A count that would wrap the size fails and changes nothing.
    EXPECT_FALSE(m.Append("x", static_cast<size_t>(-1)));
    // With the size at 12, adding SIZE_MAX - 5 would wrap round to 6; the check must see the wrap
    // rather than accept a small total.
    EXPECT_FALSE(m.Append("x", static_cast<size_t>(-1) - 5));
    EXPECT_STREQ(m.MemoryAddr(), "hello world!");
}

TEST(Memory, CopyIsItsOwnZeroTerminatedBlock) {
    Http::Memory body;
    body.Append("12345", 5);
    Http::Memory copy(body);
    EXPECT_EQ(copy.Size(), 5u);
    EXPECT_NE(copy.MemoryAddr(), body.MemoryAddr());
    EXPECT_EQ(std::memcmp(copy.MemoryAddr(), "12345", 6), 0);
    // Equal bytes in separate blocks still compare unequal, so == here is not a comparison of
    // content.
    EXPECT_FALSE(copy == body);
    EXPECT_TRUE(body == body);
    Http::Memory assigned;
    assigned = body;
    EXPECT_STREQ(assigned.MemoryAddr(), "12345");
}

TEST(Memory, MoveTakesTheBlock) {
    Http::Memory body;
    body.Append("abc", 3);
    char* block = body.MemoryAddr();
    Http::Memory moved(std::move(body));
    EXPECT_EQ(moved.MemoryAddr(), block);
    EXPECT_EQ(moved.Size(), 3u);
    // A moved-from buffer has no block at all, unlike a fresh one.
    EXPECT_EQ(body.MemoryAddr(), nullptr);  // NOLINT(bugprone-use-after-move)
    Http::Memory target;
    target = std::move(moved);
    EXPECT_EQ(target.MemoryAddr(), block);
}

TEST(Response, CopyCarriesCodeHandleStatusAndLength) {
    Http::Response r;
    EXPECT_EQ(r.CurlCode(), CURLE_OK);
    EXPECT_EQ(r.Curl(), nullptr);
    // Defaults are no error code, no handle and a content length of -1.
    EXPECT_EQ(r.ContentLength(), -1);
    r.Append("{}", 2);
    r.CurlCode(CURLE_COULDNT_CONNECT);
    int marker = 0;
    r.Curl(&marker);
    r.HttpStatus(404);
    r.ContentLength(2);
    Http::Response copy(r);
    EXPECT_EQ(copy.CurlCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(copy.Curl(), &marker);
    EXPECT_EQ(copy.HttpStatus(), 404);
    EXPECT_EQ(copy.ContentLength(), 2);
    EXPECT_STREQ(copy.MemoryAddr(), "{}");
    // Like Memory, a copy compares unequal to its source despite equal fields.
    EXPECT_FALSE(copy == r);
    EXPECT_TRUE(r == r);
}

TEST(UploadedData, HoldsKindKeyAndValue) {
    Http::UploadedData a(Http::UploadedData::FILE_PATH, "file", "/tmp/x");
    EXPECT_EQ(a.Field(), Http::UploadedData::FILE_PATH);
    EXPECT_EQ(a.Key(), "file");
    EXPECT_EQ(a.Value(), "/tmp/x");
    Http::UploadedData b;
    b.Field(Http::UploadedData::FILE_PATH);
    b.Key("file");
    b.Value("/tmp/x");
    EXPECT_TRUE(a == b);
    b.Value("/tmp/y");
    EXPECT_FALSE(a == b);
}

// Counts FreeRecord calls; the test that reads it resets it first, since a global outlives each
// test.
int g_freed = 0;
struct Record {
    std::string text;
};
void FreeRecord(void* p) {
    ++g_freed;
    delete static_cast<Record*>(p);
}

TEST(Request, MovingHandsTheUserDataOverSoItIsFreedOnce) {
    g_freed = 0;
    {
        // The request takes the record together with the deleter that frees it.
        Http::Request source(URL("http://x/"), new Record{"a long text that owns heap memory"},
                             &FreeRecord);
        EXPECT_EQ(source.Type(), Http::Request::GET);
        EXPECT_TRUE(source.Unhandled());
        Http::Request moved(std::move(source));
        EXPECT_EQ(source.UserData(), nullptr);  // NOLINT(bugprone-use-after-move)
        EXPECT_NE(moved.UserData(), nullptr);
    }
    // Both requests are gone here; a count of 1 shows the moved-from one did not free the record a
    // second time.
    EXPECT_EQ(g_freed, 1);
}

TEST(Request, PostCarriesItsFields) {
    std::vector<Http::UploadedData> fields{{Http::UploadedData::CONTENTS, "k", "v"}};
    // Passing fields makes the request a POST; Uploadeddatas returns a reference that can be
    // changed in place, as the push_back shows.
    Http::Request r(URL("http://x/"), fields, nullptr);
    EXPECT_EQ(r.Type(), Http::Request::POST);
    EXPECT_EQ(r.Uploadeddatas(), fields);
    r.Uploadeddatas().push_back({Http::UploadedData::CONTENTS, "k2", "v2"});
    EXPECT_EQ(r.Uploadeddatas().size(), 2u);
}

TEST(Request, ARecordWithoutDeleterIsFreedWithOperatorDelete) {
    // A raw block without members: plain operator delete is the right way to free it.
    Http::Request r(URL("http://x/"), ::operator new(16));
}

TEST(RequestDeathTest, ATypeOtherThanGetOrPostIsAProgrammingError) {
    Http::Request r(URL("http://x/"), nullptr);
    // Type aborts through an assertion for any value other than GET or POST; the pattern matches
    // the assertion's text with its pipes escaped.
    EXPECT_DEATH(r.Type(static_cast<Http::Request::TYPE>(2)), "type == GET \\|\\| type == POST");
}

TEST(Task, IdsAreUniqueAndIncreasing) {
    std::set<Http::TaskId> ids;
    Http::TaskId last = 0;
    // Each new Task must get an id greater than the previous one, checked over 100 in a row, and
    // the set confirms all are distinct.
    for (int i = 0; i < 100; ++i) {
        Http::Task t(URL("http://x/"), nullptr, nullptr);
        if (i > 0) {
            EXPECT_GT(t.Id(), last);
        }
        last = t.Id();
        ids.insert(t.Id());
    }
    EXPECT_EQ(ids.size(), 100u);
}

// A do-nothing Action, giving the task a real action pointer to hand over on move.
struct NullAction : Http::Action {
    void Do(const Http::Task&) override {}
    int Progress(double, double, double, double, double, const Http::Task&) override { return 0; }
};

TEST(Task, MoveKeepsTheIdAndTakesTheAction) {
    NullAction action;
    Http::Task t(URL("http://x/"), &action, nullptr);
    t.Append("body", 4);
    t.MarkCancelled();
    const Http::TaskId id = t.Id();
    Http::Task moved(std::move(t));
    EXPECT_EQ(moved.Id(), id);
    EXPECT_EQ(moved.GetAction(), &action);
    // The moved-from task keeps no action, while the cancel mark, body and URL travel with the id.
    EXPECT_EQ(t.GetAction(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.Cancelled());
    EXPECT_STREQ(moved.MemoryAddr(), "body");
    EXPECT_EQ(moved.Url().ToString(), "http://x/");
}

}  // namespace
