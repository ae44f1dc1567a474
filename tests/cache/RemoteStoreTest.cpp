/*
 * Runs THttpStore against a real cache server, started before the tests, and against TFakeServer
 * objects that give one fixed answer or none. A test usually parses a URL, builds a store on it,
 * looks up and uploads entries, and then compares the results with the store's figures and, for
 * the real server, with its log and its files on disk. Two outcomes are kept apart throughout:
 * Failure() is set when the transport fails, after which the store sends nothing more, while
 * Troubles() collects unwelcome answers from a server that stays in use. The log checks expect
 * exact request lists under url.Path, so they need a path that no other test sends to.
 */
#include "cache/HttpStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestServers.h"

namespace {

using ferrule::test::FirstLine;
using ferrule::test::TFakeServer;

class RemoteStore : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a server that was not started
    // shows as this one message and not as a row of failed lookups.
    void SetUp() override {
        ASSERT_FALSE(Server.Port.empty())
            << "no cache server: CTest starts it (tests/cache/CacheServer.sh start "
            << FERRULE_CACHE_SERVER << ")";
    }

    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so compile only
    // in void functions. A URL that does not parse therefore fails the test, but the test runs on
    // with whatever Url holds.
    static TRemoteUrl Parsed(const std::string& Text) {
        const TRemoteUrlParse parse = ParseRemoteUrl(Text);
        EXPECT_TRUE(parse.Ok) << parse.Error;
        return parse.Url;
    }

    ferrule::test::TCacheServer Server;
};

// Serves for both kinds of name: a blob must be stored under the digest of its own bytes, while a
// result's key may be the digest of any text.
TDigest DigestOf(const std::string& Bytes) {
    return Sha256(Bytes);
}

TEST_F(RemoteStore, StoresAndReturnsResultsAndBlobs) {
    const TRemoteUrl url = Parsed(Server.Url());
    THttpStore store(url, "");
    const std::string object(100000, 'o');
    const TDigest blob = DigestOf(object), key = DigestOf("key");
    std::string bytes;
    EXPECT_FALSE(store.HasBlob(blob));
    EXPECT_FALSE(store.GetBlob(blob, bytes));
    EXPECT_FALSE(store.GetResult(key, bytes));

    EXPECT_TRUE(store.PutBlob(blob, object));
    EXPECT_TRUE(store.PutResult(key, "result bytes"));
    EXPECT_TRUE(store.HasBlob(blob));
    ASSERT_TRUE(store.GetBlob(blob, bytes));
    EXPECT_EQ(bytes, object);
    ASSERT_TRUE(store.GetResult(key, bytes));
    EXPECT_EQ(bytes, "result bytes");
    // Read from the server's disk, so that the upload is checked without relying on the store's
    // own reading.
    EXPECT_EQ(ferrule::test::ReadFileBytes(Server.StoredFile(url.RequestPath("ac/" + key.Hex()))),
              "result bytes");

    // A blob the server took in this run is not even asked for again; one
    // the server has is not sent again.
    EXPECT_TRUE(store.PutBlob(blob, object));
    // A second store remembers nothing of the first one's upload, so it has to ask; BytesUp of 0
    // shows that the answer spared it the sending.
    THttpStore other(url, "");
    EXPECT_TRUE(other.PutBlob(blob, object));
    EXPECT_EQ(other.Figures().BlobsPresent, 1);
    EXPECT_EQ(other.Figures().BytesUp, 0);
    // Hits and misses count the two GETs before the uploads and the two after them; the HasBlob
    // calls change neither. The bytes are those of the values alone: 100000 for the blob and 12
    // for "result bytes", each way.
    const THttpFigures figures = store.Figures();
    EXPECT_EQ(figures.Hits, 2);
    EXPECT_EQ(figures.Misses, 2);
    EXPECT_EQ(figures.BlobsUploaded, 1);
    EXPECT_EQ(figures.BlobsPresent, 1);
    EXPECT_EQ(figures.ResultsUploaded, 1);
    EXPECT_EQ(figures.BytesUp, int64_t(object.size() + 12));
    EXPECT_EQ(figures.BytesDown, int64_t(object.size() + 12));
    EXPECT_EQ(store.Failure(), "");
    // Misses are no trouble of the server's.
    EXPECT_EQ(store.Troubles(), std::vector<std::string>{});

    // In order: three lookups that miss (HEAD, GET, GET), PutBlob asking and then sending (HEAD,
    // PUT), PutResult sending without asking (PUT), three lookups that hit, and the HEAD of the
    // other store. The first store's repeated PutBlob leaves no line.
    std::vector<std::string> methods;
    for (const std::string& line : Server.Log(url.Path, 10))
        methods.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(methods, (std::vector<std::string>{"HEAD", "GET", "GET", "HEAD", "PUT", "PUT", "HEAD",
                                                 "GET", "GET", "HEAD"}));
}

TEST_F(RemoteStore, KeepsItsConnectionAlive) {
    const TRemoteUrl url = Parsed(Server.Url());
    THttpStore store(url, "");
    std::string bytes;
    // All of these miss, and the return value is of no interest: a miss must leave the connection
    // usable just as a hit does.
    for (int i = 0; i < 20; ++i)
        store.GetResult(DigestOf(std::to_string(i)), bytes);
    const std::vector<std::string> log = Server.Log(url.Path, 20);
    // Fatal, since the checks below index the log from its first line.
    ASSERT_EQ(log.size(), 20u);
    // "GET path status connection request-number": one connection, the
    // requests one after the other on it (it may have served others
    // before).
    auto fields = [](const std::string& Line) {
        // Read from the end of the line, so that the fields before need no parsing: a line ending
        // in "404 17 5" gives the pair "17" and 5.
        const size_t number = Line.rfind(' '), connection = Line.rfind(' ', number - 1);
        return std::make_pair(Line.substr(connection + 1, number - connection - 1),
                              std::stoi(Line.substr(number + 1)));
    };
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(fields(log[i]).first, fields(log[0]).first) << log[i];
        // Counted from the first line's number and not from 1: if that is 5, log[3] must carry 8.
        EXPECT_EQ(fields(log[i]).second, fields(log[0]).second + int(i)) << log[i];
    }
}

TEST_F(RemoteStore, ABlobThatDoesNotHashToItsNameIsAMiss) {
    const TRemoteUrl url = Parsed(Server.Url());
    THttpStore store(url, "");
    const std::string object = "object bytes";
    const TDigest blob = DigestOf(object);
    ASSERT_TRUE(store.PutBlob(blob, object));
    // One byte changed at the same length, a cut blob and an empty one: a check of the size alone
    // would let the first pass.
    for (const std::string& damaged :
         {std::string("object bytez"), std::string("object"), std::string()}) {
        // The stream is a temporary, closed at the end of this statement, so the damaged bytes are
        // in the file before the lookup below asks for them.
        std::ofstream(Server.StoredFile(url.RequestPath("cas/" + blob.Hex())), std::ios::binary)
            << damaged;
        std::string bytes = "untouched";
        EXPECT_FALSE(store.GetBlob(blob, bytes)) << damaged;
        EXPECT_EQ(bytes, "untouched");
        // The batch lookup has to make the same check as the single one.
        EXPECT_EQ(store.GetBlobs({blob})[0].Found, false);
    }
    // Three damaged versions, each read once by GetBlob and once by GetBlobs. The trouble is still
    // listed once below, and the blob once in DamagedBlobs().
    EXPECT_EQ(store.Figures().Damaged, 6);
    EXPECT_EQ(store.Failure(), "");
    EXPECT_EQ(store.Troubles(),
              std::vector<std::string>{"sent a blob whose bytes do not match its digest"});

    // A HEAD would find the damaged blob: it is sent again without one, by
    // this store and by another told of it.
    EXPECT_EQ(store.DamagedBlobs().size(), 1u);
    THttpStore other(url, "");
    other.TakeAsDamaged(store.DamagedBlobs());
    // Its first upload (HEAD, PUT) and the three damaged readings (GET, GET).
    const size_t before = Server.Log(url.Path, 8).size();
    // The first store has already uploaded this blob and would normally skip it without a request;
    // the damage mark must overrule that memory. Its count goes from 1 to 2, the other's from 0 to
    // 1, and a successful upload takes the mark away.
    for (THttpStore* writer : {&store, &other}) {
        ASSERT_TRUE(writer->PutBlob(blob, object));
        EXPECT_EQ(writer->Figures().BlobsUploaded, writer == &store ? 2 : 1);
        EXPECT_TRUE(writer->DamagedBlobs().empty());
    }
    std::vector<std::string> methods;
    for (const std::string& line : Server.Log(url.Path, before + 2))
        methods.push_back(line.substr(0, line.find(' ')));
    // Only the lines after the first eight are compared: one PUT from each store, with no HEAD
    // before it.
    EXPECT_EQ(std::vector<std::string>(methods.begin() + before, methods.end()),
              (std::vector<std::string>{"PUT", "PUT"}));
    std::string bytes;
    // A new store, so that the blob surely comes from the server and from no state of the two
    // writers.
    ASSERT_TRUE(THttpStore(url, "").GetBlob(blob, bytes));
    EXPECT_EQ(bytes, object);
}

TEST_F(RemoteStore, ARefusedUploadIsNoFailureOfTheServer) {
    // Uploads over 1 KiB there get 413.
    const TRemoteUrl url = Parsed(Server.Url("/small"));
    THttpStore store(url, "");
    const std::string large(5000, 'l'), small = "small";
    EXPECT_FALSE(store.PutBlob(DigestOf(large), large));
    EXPECT_FALSE(store.PutResult(DigestOf("key"), large));
    // Sent after the two refusals, to show that they did not stop the store from using the server.
    EXPECT_TRUE(store.PutBlob(DigestOf(small), small));
    EXPECT_EQ(store.Figures().UploadsRefused, 2);
    EXPECT_EQ(store.Failure(), "");
    // Once, for the warning of the run.
    EXPECT_EQ(store.Troubles(), std::vector<std::string>{"answered a request with HTTP 413"});
}

TEST_F(RemoteStore, LooksUpABatchWithSeveralRequestsInFlight) {
    const TRemoteUrl url = Parsed(Server.Url());
    THttpStoreOptions options;
    options.Lookahead = 4;
    THttpStore store(url, "", options);
    std::vector<TDigest> keys;
    for (int i = 0; i < 30; ++i) {
        keys.push_back(DigestOf("source " + std::to_string(i)));
        if (i % 3 == 0) {
            ASSERT_TRUE(store.PutResult(keys.back(), "result " + std::to_string(i)));
        }
    }
    const std::vector<THttpFetch> answers = store.GetResults(keys);
    // The answers stand in the order of the keys, one for each, misses included; the loop below
    // relies on that to match them by index.
    ASSERT_EQ(answers.size(), keys.size());
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(answers[i].Found, i % 3 == 0) << i;
        EXPECT_EQ(answers[i].Bytes, i % 3 == 0 ? "result " + std::to_string(i) : "") << i;
    }
    EXPECT_TRUE(store.GetResults({}).empty());
    // The multiples of 3 from 0 to 27.
    EXPECT_EQ(store.Figures().Hits, 10);
}

TEST_F(RemoteStore, UploadsQueuedEntriesBlobsFirstBeforeItFinishes) {
    const std::string shared = "shared header's object", large(5000, 'l');
    for (int uploaders : {1, 4}) {
        // A path for each round, or the second would find the blobs and results of the first
        // already stored.
        const TRemoteUrl url = Parsed(Server.Url("/small") + "-" + std::to_string(uploaders));
        THttpStoreOptions options;
        options.Uploaders = uploaders;
        THttpStore store(url, "", options);
        std::vector<TDigest> keys;
        for (int i = 0; i < 5; ++i) {
            THttpUpload upload;
            const std::string object = "object " + std::to_string(i);
            // The shared blob comes with each of the five entries, so it is sent once and found
            // present four times when one thread does the work.
            upload.Blobs = {{DigestOf(object), object}, {DigestOf(shared), shared}};
            // The last entry's blob is refused: its result must not be stored.
            if (i == 4)
                upload.Blobs.push_back({DigestOf(large), large});
            upload.Key = DigestOf("key " + std::to_string(i));
            upload.Result = "result " + std::to_string(i);
            keys.push_back(upload.Key);
            store.QueueUpload(std::move(upload));
        }
        // The figures are read only after this, when the queued uploads have been dealt with.
        store.Finish();
        const THttpFigures figures = store.Figures();
        // Threads at once may each send the shared blob.
        if (uploaders == 1) {
            EXPECT_EQ(figures.BlobsUploaded, 6);
            EXPECT_EQ(figures.BlobsPresent, 4);
        }
        // Five entries with two small blobs each. The large blob is the last of its entry, so the
        // two before it still count although the entry is dropped.
        EXPECT_EQ(figures.BlobsUploaded + figures.BlobsPresent, 10) << uploaders;
        EXPECT_EQ(figures.ResultsUploaded, 4) << uploaders;
        EXPECT_EQ(figures.UploadsDropped, 1) << uploaders;
        THttpStore reader(url, "");
        const std::vector<THttpFetch> answers = reader.GetResults(keys);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(answers[i].Found, i < 4) << i << " with " << uploaders;
        // After Finish nothing more is taken.
        store.QueueUpload(THttpUpload{{}, DigestOf("late"), "late"});
        // The entry with the refused blob and the late one.
        EXPECT_EQ(store.Figures().UploadsDropped, 2) << uploaders;
    }
}

TEST_F(RemoteStore, SendsCredentialsAndNeverShowsThem) {
    const std::string base = Server.Url("/auth");
    const TRemoteUrl with = Parsed("http://ferrule:" + Server.Password + "@" + base.substr(7));
    std::string headers, why;
    ASSERT_TRUE(CredentialHeaders(with, "", headers, why));
    THttpStore store(with, headers);
    const TDigest key = DigestOf("key");
    ASSERT_TRUE(store.PutResult(key, "value"));
    std::string value;
    ASSERT_TRUE(store.GetResult(key, value));
    EXPECT_EQ(value, "value");

    // Without them, or with a wrong password: misses, and no failure.
    THttpStore without(Parsed(base), "");
    // The value was stored with the right credentials just above, so these misses come from the
    // refusal and not from an absent entry.
    EXPECT_FALSE(without.GetResult(key, value));
    const TRemoteUrl wrong = Parsed("http://ferrule:wrong@" + base.substr(7));
    ASSERT_TRUE(CredentialHeaders(wrong, "", headers, why));
    THttpStore guessing(wrong, headers);
    EXPECT_FALSE(guessing.GetResult(key, value));
    EXPECT_FALSE(guessing.PutResult(key, "other"));
    EXPECT_EQ(without.Failure() + guessing.Failure(), "");
    // The refused GET and the refused PUT give the same text, which is listed once.
    EXPECT_EQ(guessing.Troubles(), std::vector<std::string>{"answered a request with HTTP 401"});

    // The failure of a store with credentials names the URL without them.
    const TRemoteUrl refused = Parsed("http://ferrule:" + Server.Password + "@127.0.0.1:" +
                                      std::to_string(TFakeServer::ClosedPort()) + "/x");
    // Nothing listens on this port, so the lookup fails in the transport and there is a Failure()
    // text to search for the password and the user name.
    ASSERT_TRUE(CredentialHeaders(refused, "", headers, why));
    THttpStore failing(refused, headers);
    EXPECT_FALSE(failing.GetResult(key, value));
    EXPECT_NE(failing.Failure().find(refused.Shown() + ": "), std::string::npos)
        << failing.Failure();
    EXPECT_EQ(failing.Failure().find(Server.Password), std::string::npos);
    EXPECT_EQ(failing.Failure().find("ferrule:"), std::string::npos);
}

TEST_F(RemoteStore, SendsAHeaderLineAsGiven) {
    TFakeServer fake("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const TRemoteUrl url = Parsed(fake.Url() + "/base");
    std::string headers, why;
    ASSERT_TRUE(CredentialHeaders(url, "Authorization: Bearer token-1", headers, why));
    THttpStore store(url, headers);
    std::string value;
    EXPECT_FALSE(store.GetResult(DigestOf("key"), value));
    // The URL's own path comes before "ac/" and the key in hex.
    EXPECT_NE(fake.Requests().find("GET /base/ac/" + DigestOf("key").Hex() + " HTTP/1.1\r\n"),
              std::string::npos);
    // The line breaks on both sides make this match the whole line, with nothing added before or
    // after it.
    EXPECT_NE(fake.Requests().find("\r\nAuthorization: Bearer token-1\r\n"), std::string::npos)
        << fake.Requests();
    EXPECT_EQ(store.Failure(), "");
}

// Answers that are HTTP but no usable value: misses, and the server stays in
// use.
TEST_F(RemoteStore, AnswersWithoutAUsableValueAreMisses) {
    // Holds a usable value, so a store that followed the redirect would report a hit as well as
    // connect here.
    TFakeServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nvalue");
    // The answer, and the trouble it is for the run's warning.
    const std::pair<std::string, std::string> answers[] = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "answered a request with HTTP 500"},
        {"HTTP/1.1 503 Unavailable\r\nConnection: close\r\n\r\nlater",
         "answered a request with HTTP 503"},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "answered a request with HTTP 403"},
        // Cut: fewer bytes than announced, then the end of the connection.
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten b", ""},
        // A redirect would carry the credentials elsewhere: not followed.
        {"HTTP/1.1 302 Found\r\nLocation: " + elsewhere.Url() +
             "/ac/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "answered a request with HTTP 302"},
    };
    for (const auto& [answer, trouble] : answers) {
        TFakeServer fake(answer);
        const TRemoteUrl url = Parsed(fake.Url());
        THttpStore store(url, "Authorization: Bearer token-2\r\n");
        std::string value = "untouched";
        EXPECT_FALSE(store.GetResult(DigestOf("key"), value)) << FirstLine(answer);
        EXPECT_EQ(value, "untouched");
        EXPECT_EQ(store.Failure(), "") << FirstLine(answer);
        EXPECT_FALSE(store.GetResult(DigestOf("key"), value));
        // The second lookup reached the server too, so the first answer did not make the store
        // give it up.
        EXPECT_EQ(fake.Connections(), 2) << FirstLine(answer);
        // An empty trouble, as for the cut answer, stands for an empty list and not for a list
        // with an empty text.
        EXPECT_EQ(store.Troubles(),
                  trouble.empty() ? std::vector<std::string>{} : std::vector<std::string>{trouble})
            << FirstLine(answer);
    }
    EXPECT_EQ(elsewhere.Connections(), 0);
}

// A server may close a kept-alive connection between two requests; the next
// request then goes on a new one.
TEST_F(RemoteStore, AConnectionTheServerClosedIsNoFailure) {
    // Without "Connection: close" the answer gives no notice that the connection will end, so the
    // store may try to use it again.
    TFakeServer fake("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nvalue");
    THttpStore store(Parsed(fake.Url()), "");
    for (int i = 0; i < 3; ++i) {
        std::string value;
        EXPECT_TRUE(store.GetResult(DigestOf("key"), value)) << i << ": " << store.Failure();
        EXPECT_EQ(value, "value");
    }
    // One for each lookup: none of the three could go on an earlier connection.
    EXPECT_EQ(fake.Connections(), 3);
}

// After the transport's first failure the store sends nothing more.
TEST_F(RemoteStore, ATransportFailureLeavesTheServerAlone) {
    TFakeServer silent; // accepts, never answers
    const struct {
        std::string Url;
        const char* Reason;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(TFakeServer::ClosedPort()) + "/base", "refused"},
        {silent.Url() + "/base", "in time"},
        {"https://127.0.0.1:" + Server.TlsPort + "/base", "TLS"},
    };
    for (const auto& c : cases) {
        THttpStoreOptions options;
        // Kept small because the case of the silent server lasts until the time is up.
        options.ConnectTimeout = 1;
        options.RequestTimeout = 1;
        THttpStore store(Parsed(c.Url), "", options);
        std::string value;
        EXPECT_FALSE(store.GetResult(DigestOf("key"), value)) << c.Url;
        EXPECT_NE(store.Failure().find(c.Reason), std::string::npos) << store.Failure();
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with the URL.
        EXPECT_EQ(store.Failure().rfind(c.Url + ": ", 0), 0u) << store.Failure();
        // Taken after the first failure; the calls below must fail or miss without adding to it.
        const int connections = silent.Connections();
        EXPECT_FALSE(store.GetBlob(DigestOf("blob"), value));
        EXPECT_FALSE(store.HasBlob(DigestOf("blob")));
        EXPECT_FALSE(store.PutBlob(DigestOf("blob"), "blob"));
        EXPECT_FALSE(store.PutResult(DigestOf("key"), "value"));
        const std::vector<THttpFetch> batch = store.GetResults({DigestOf("a"), DigestOf("b")});
        EXPECT_FALSE(batch[0].Found || batch[1].Found);
        // An upload queued after the failure is counted as dropped, and Finish must still return.
        store.QueueUpload(THttpUpload{{{DigestOf("blob"), "blob"}}, DigestOf("key"), "value"});
        store.Finish();
        EXPECT_EQ(silent.Connections(), connections) << c.Url;
        EXPECT_EQ(store.Figures().UploadsDropped, 1);
        EXPECT_EQ(store.Figures().BytesUp, 0);
    }
    // Over all three cases the silent server saw only the first lookup of its own case.
    EXPECT_EQ(silent.Connections(), 1);
}

} // namespace
