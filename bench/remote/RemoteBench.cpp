// Lookups of many keys on a build-cache server: the remote store's batch
// (threads, each request synchronous) against the same requests through
// WinHTTP's asynchronous mode, with the same number in flight.
//   remotebench URL KEYS HIT_BYTES
// fills URL with KEYS results of HIT_BYTES bytes (every other key), then
// times each way over the keys for 1, 2, 4, 8 and 16 requests in flight;
// then times the upload of KEYS / 4 entries with 1, 2, 4 and 8 threads.
#include "cache/HttpStore.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times result lookups done two ways, then queued uploads, and prints a table for each. main first
// stores a result under each key of even index, so both lookups must report the same known number
// of hits, or the run stops. TAsyncLookup does all its work in the constructor: each slot carries
// one request at a time, and its completion starts the next from WinHTTP's callback until the
// shared key counter runs out. An event then wakes the constructor. The shortest of three runs
// counts.
double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// WinHTTP's asynchronous mode: InFlight requests started at once, each
// completion starting the next key's request from the status callback.
class TAsyncLookup {
public:
    // The constructor itself waits for the lookup, so a caller times the construction and reads
    // Hits afterwards. Keys is held by reference and must outlive that wait.
    TAsyncLookup(const TRemoteUrl& Url, const std::vector<TDigest>& Keys, int InFlight)
        : FUrl(Url), FKeys(Keys), FDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        FSession = WinHttpOpen(L"remotebench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        // Set before the connection and the requests are made, because a WinHTTP handle takes over
        // its parent's callback when it is created.
        WinHttpSetStatusCallback(FSession, Callback, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
        std::wstring host(Url.Host.begin(), Url.Host.end());
        FConnection = WinHttpConnect(FSession, host.c_str(), Url.Port, 0);
        // The slots get their final number before the first request starts: each request carries
        // the address of its slot, and a later resize could move them.
        FSlots.resize(InFlight);
        for (TSlot& slot : FSlots) {
            slot.Owner = this;
            Start(slot);
        }
        // With an empty key list no slot starts a request and nothing sets the event, so an
        // unconditional wait would never end.
        if (FRunning > 0)
            WaitForSingleObject(FDone, INFINITE);
    }
    ~TAsyncLookup() {
        WinHttpCloseHandle(FConnection);
        WinHttpCloseHandle(FSession);
        CloseHandle(FDone);
    }
    int Hits() const { return FHits; }

private:
    // The state of one request, reused for key after key. Buffer must stay in place while a read
    // is pending, since WinHTTP fills it after WinHttpReadData has returned.
    struct TSlot {
        TAsyncLookup* Owner = nullptr;
        HINTERNET Request = nullptr;
        DWORD Status = 0;
        std::string Body;
        char Buffer[65536];
    };

    void Start(TSlot& Slot) {
        // Each call takes an index of its own, so no key is asked for twice, even from several
        // callback threads. The counter runs past the end once per slot: 5 keys and 2 slots leave
        // it at 7.
        const size_t index = FNext++;
        if (index >= FKeys.size())
            return;
        // Counted before the request is sent, because its completion may run on another thread
        // before WinHttpSendRequest returns.
        ++FRunning;
        std::string path = FUrl.RequestPath("ac/" + FKeys[index].Hex());
        std::wstring wide(path.begin(), path.end());
        Slot.Body.clear();
        Slot.Status = 0;
        Slot.Request = WinHttpOpenRequest(FConnection, L"GET", wide.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
        WinHttpSendRequest(Slot.Request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                           0, 0, reinterpret_cast<DWORD_PTR>(&Slot));
    }

    // Ends one request, good or failed, and gives the slot its next key. Start comes before the
    // decrement so that FRunning does not touch zero between two requests: with one slot it goes
    // 1, 2, 1, and drops to 0 only when Start found no key left.
    void Finish(TSlot& Slot) {
        if (Slot.Status == 200)
            ++FHits;
        WinHttpCloseHandle(Slot.Request);
        Start(Slot);
        if (--FRunning == 0)
            SetEvent(FDone);
    }

    static void CALLBACK Callback(HINTERNET, DWORD_PTR Context, DWORD Status, LPVOID Info,
                                  DWORD Length) {
        auto* slot = reinterpret_cast<TSlot*>(Context);
        if (!slot)
            return;
        switch (Status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            WinHttpReceiveResponse(slot->Request, nullptr);
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
            DWORD size = sizeof slot->Status;
            WinHttpQueryHeaders(
                slot->Request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &slot->Status, &size, WINHTTP_NO_HEADER_INDEX);
            // The count pointer is null because in asynchronous mode the count arrives with
            // READ_COMPLETE. The body is read whatever the status; Finish judges the status
            // afterwards.
            WinHttpReadData(slot->Request, slot->Buffer, sizeof slot->Buffer, nullptr);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            // A read of zero bytes marks the end of the body.
            if (Length == 0) {
                slot->Owner->Finish(*slot);
            } else {
                slot->Body.append(static_cast<const char*>(Info), Length);
                WinHttpReadData(slot->Request, slot->Buffer, sizeof slot->Buffer, nullptr);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            // Clears a 200 that came with the headers, so that an answer broken off in its body is
            // no hit.
            slot->Status = 0;
            slot->Owner->Finish(*slot);
            break;
        default:
            break;
        }
    }

    TRemoteUrl FUrl;
    const std::vector<TDigest>& FKeys;
    HANDLE FDone;
    HINTERNET FSession = nullptr;
    HINTERNET FConnection = nullptr;
    std::vector<TSlot> FSlots;
    std::atomic<size_t> FNext{0};
    std::atomic<int> FRunning{0};
    std::atomic<int> FHits{0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: remotebench URL KEYS HIT_BYTES\n");
        return 2;
    }
    const TRemoteUrlParse parse = ParseRemoteUrl(argv[1]);
    if (!parse.Ok) {
        std::fprintf(stderr, "remotebench: %s\n", parse.Error.c_str());
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const std::string value(std::atoi(argv[3]), 'v');
    std::vector<TDigest> keys;
    THttpStore filler(parse.Url, "");
    // Even indexes get a result and odd ones are left as misses: 5 keys store 0, 2 and 4, which is
    // the (5 + 1) / 2 = 3 hits expected below.
    for (int i = 0; i < count; ++i) {
        keys.push_back(Sha256("bench key " + std::to_string(i)));
        if (i % 2 == 0 && !filler.PutResult(keys.back(), value)) {
            std::fprintf(stderr, "remotebench: cannot fill: %s\n", filler.Failure().c_str());
            return 1;
        }
    }
    std::printf("%d keys, %d hits of %zu bytes; seconds, best of 3\n", count, (count + 1) / 2,
                value.size());
    std::printf("| in flight | threads s | async s | threads ms/key | async ms/key |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int inFlight : {1, 2, 4, 8, 16}) {
        double threads = 1e9, async = 1e9;
        for (int repeat = 0; repeat < 3; ++repeat) {
            THttpStoreOptions options;
            options.Lookahead = inFlight;
            THttpStore store(parse.Url, "", options);
            auto start = std::chrono::steady_clock::now();
            const std::vector<THttpFetch> answers = store.GetResults(keys);
            threads = std::min(threads, Seconds(start));
            const int hits = static_cast<int>(
                std::count_if(answers.begin(), answers.end(), [](auto& a) { return a.Found; }));
            start = std::chrono::steady_clock::now();
            // Opening the session falls inside this time, while the store above is built before
            // its clock starts.
            TAsyncLookup lookup(parse.Url, keys, inFlight);
            async = std::min(async, Seconds(start));
            // A lookup that failed early would look fast, so both ways must find exactly the
            // expected number before their times are printed.
            if (hits != (count + 1) / 2 || lookup.Hits() != hits) {
                std::fprintf(stderr, "remotebench: %d and %d hits, %s\n", hits, lookup.Hits(),
                             store.Failure().c_str());
                return 1;
            }
        }
        std::printf("| %d | %.3f | %.3f | %.3f | %.3f |\n", inFlight, threads, async,
                    1000 * threads / count, 1000 * async / count);
    }

    // Uploads: each entry a blob of its own, one all entries share and its
    // result, as a compile stores them; from the first entry queued to the
    // end of Finish, on a fresh path each time.
    const int entries = count / 4;
    std::printf("\n%d entries queued for upload (2 blobs of %zu bytes, one shared, and a "
                "result); seconds, best of 3\n",
                entries, value.size());
    std::printf("| upload threads | s | ms per entry |\n|---|---|---|\n");
    const std::string shared(value.size(), 's');
    int round = 0;
    for (int uploaders : {1, 2, 4, 8}) {
        double best = 1e9;
        for (int repeat = 0; repeat < 3; ++repeat) {
            // The counter gives /up1 to /up12 over 4 thread counts and 3 repeats, so no round
            // meets blobs that an earlier round of this run uploaded.
            const TRemoteUrlParse fresh =
                ParseRemoteUrl(std::string(argv[1]) + "/up" + std::to_string(++round));
            THttpStoreOptions options;
            options.Uploaders = uploaders;
            THttpStore store(fresh.Url, "", options);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < entries; ++i) {
                THttpUpload upload;
                const std::string own = value + std::to_string(i);
                // Both digests are computed inside the measured time, the shared blob's anew for
                // each entry.
                upload.Blobs = {{Sha256(own), own}, {Sha256(shared), shared}};
                upload.Key = Sha256("upload key " + std::to_string(i));
                upload.Result = value;
                store.QueueUpload(std::move(upload));
            }
            store.Finish();
            best = std::min(best, Seconds(start));
            if (store.Figures().ResultsUploaded != entries) {
                std::fprintf(stderr, "remotebench: %lld of %d results uploaded, %s\n",
                             static_cast<long long>(store.Figures().ResultsUploaded), entries,
                             store.Failure().c_str());
                return 1;
            }
        }
        std::printf("| %d | %.3f | %.3f |\n", uploaders, best, 1000 * best / entries);
    }
    return 0;
}
