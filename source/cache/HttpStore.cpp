/*
 * Turns cache lookups and uploads into WinHTTP requests, which all pass through Exchange. The
 * first request opens the session, and a transport failure sets a lasting flag that Exchange tests
 * before sending anything more. A lookup goes through Fetch and Get, with FetchAll spreading a
 * batch over threads; an upload goes from QueueUpload to UploadLoop, then Upload, which calls
 * PutBlob and PutResult. FFailureLock guards the failure text and troubles, FKnownLock the two
 * blob sets and FQueueLock the queue; none is held while a request runs, and no two are held
 * together.
 */
#include "cache/HttpStore.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>

#include "FunctionCast.h"

namespace {

// winhttp.dll is bound on first use, not imported: importing it costs every
// run about 40 ms of start-up under Wine, and only a run with a server needs
// it. Bound once per process, which C++ makes thread-safe.
struct TWinHttp {
    // decltype takes each routine's type from winhttp.h without calling it, so the pointers match
    // the declared signatures and no import of the DLL arises.
    decltype(&WinHttpOpen) Open = nullptr;
    decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&WinHttpConnect) Connect = nullptr;
    decltype(&WinHttpOpenRequest) OpenRequest = nullptr;
    decltype(&WinHttpSetOption) SetOption = nullptr;
    decltype(&WinHttpSendRequest) SendRequest = nullptr;
    decltype(&WinHttpReceiveResponse) ReceiveResponse = nullptr;
    decltype(&WinHttpQueryHeaders) QueryHeaders = nullptr;
    decltype(&WinHttpReadData) ReadData = nullptr;
    decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
    bool Bound = false;

    TWinHttp() {
        HMODULE module = LoadLibraryA("winhttp.dll");
        // Leaves Bound false, which Instance reports as null.
        if (!module)
            return;
        Bind(module, Open, "WinHttpOpen");
        Bind(module, SetTimeouts, "WinHttpSetTimeouts");
        Bind(module, Connect, "WinHttpConnect");
        Bind(module, OpenRequest, "WinHttpOpenRequest");
        Bind(module, SetOption, "WinHttpSetOption");
        Bind(module, SendRequest, "WinHttpSendRequest");
        Bind(module, ReceiveResponse, "WinHttpReceiveResponse");
        Bind(module, QueryHeaders, "WinHttpQueryHeaders");
        Bind(module, ReadData, "WinHttpReadData");
        Bind(module, CloseHandle, "WinHttpCloseHandle");
        // All or nothing: one missing routine makes the whole table unusable, so callers need to
        // test only Instance, not each pointer.
        Bound = Open && SetTimeouts && Connect && OpenRequest && SetOption && SendRequest &&
                ReceiveResponse && QueryHeaders && ReadData && CloseHandle;
    }

    // TRoutine is deduced from the member passed in, so the address is cast to exactly that
    // member's type. A name the module lacks gives null, which the test of Bound then catches.
    template <typename TRoutine>
    static void Bind(HMODULE Module, TRoutine& Routine, const char* Name) {
        FARPROC address = GetProcAddress(Module, Name);
        Routine = address ? FunctionCast<TRoutine>(FunctionAddress(address)) : nullptr;
    }

    // Null when the system lacks winhttp.dll or a routine of it.
    static const TWinHttp* Instance() {
        // The module is not freed, so the pointers stay good for the life of the process,
        // including in destructors of stores.
        static const TWinHttp api;
        return api.Bound ? &api : nullptr;
    }
};

// Widens byte by byte without decoding UTF-8. The step through unsigned char matters where char is
// signed: byte 0xE9 becomes 0x00E9, while a direct cast would extend the sign and give 0xFFE9.
std::wstring Widened(const std::string& Text) {
    std::wstring wide;
    for (char c : Text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// What a failed WinHTTP call means, in words for the run's one warning.
std::string TransportReason(DWORD Error) {
    static const struct {
        DWORD Error;
        const char* Reason;
    } reasons[] = {
        {ERROR_WINHTTP_CANNOT_CONNECT, "the connection was refused or could not be made"},
        {ERROR_WINHTTP_TIMEOUT, "the server did not answer in time"},
        // Wine's WinHTTP passes its socket's time-out on as it is.
        {WSAETIMEDOUT, "the server did not answer in time"},
        {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server's name was not found"},
        {ERROR_WINHTTP_CONNECTION_ERROR, "the connection was broken"},
        {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's answer is no HTTP"},
        {ERROR_WINHTTP_SECURE_FAILURE, "the TLS connection failed"},
        // Wine's answer to a certificate it does not trust, among others.
        {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "the TLS connection failed"},
        {ERROR_WINHTTP_SECURE_INVALID_CA, "the server's certificate is not trusted"},
        {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "the server's certificate names another host"},
        {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "the server's certificate is out of date"},
    };
    // The number is added to known and unknown errors alike, so a time-out reads "the server did
    // not answer in time (WinHTTP error 12002)".
    const std::string code = " (WinHTTP error " + std::to_string(Error) + ")";
    for (const auto& r : reasons) {
        if (r.Error == Error)
            return r.Reason + code;
    }
    return "the request failed" + code;
}

// Closes a WinHTTP handle when it goes.
struct TRequestHandle {
    // Each attempt in Exchange owns its request through this, so the handle is closed on every way
    // out of the loop body: continue, break or return. Error codes are read before that, since
    // closing may change the thread's last error.
    const TWinHttp& Api;
    HINTERNET Handle;
    ~TRequestHandle() {
        if (Handle)
            Api.CloseHandle(Handle);
    }
};

// The prefix keeps results and blobs apart, so one digest can name an entry of each kind without a
// clash.
std::string NameOf(bool Blob, const TDigest& Digest) {
    return (Blob ? "cas/" : "ac/") + Digest.Hex();
}

// Other 2xx answers do not count as stored: a 202, for one, only says that the request was
// accepted.
bool IsStored(DWORD Status) {
    return Status == 200 || Status == 201 || Status == 204;
}

} // namespace

// Status 0 means that no complete answer was had; Exchange sets the real status only after the
// body has been read.
struct THttpStore::TAnswer {
    DWORD Status = 0;
    std::string Body;
};

// Only copies its arguments. The session waits for the first Exchange, so making a store that is
// never used costs no DLL load.
THttpStore::THttpStore(const TRemoteUrl& Url, const std::string& CredentialHeaders,
                       const THttpStoreOptions& Options)
    : FUrl(Url), FHeaders(Widened(CredentialHeaders)), FOptions(Options) {
}

// Runs once per store, under FOpened. A failure here is final, because call_once does not run it
// again after it has returned.
void THttpStore::OpenSession() {
    const TWinHttp* api = TWinHttp::Instance();
    if (!api) {
        Fail("cannot load winhttp.dll");
        return;
    }
    FSession = api->Open(L"ferrulecc", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    if (FSession) {
        // Milliseconds, from one second to an hour.
        const int connect = std::min(std::max(1, FOptions.ConnectTimeout), 3600) * 1000;
        // The clamp turns 0 into 1000 ms and 5000 seconds into 3600000 ms. The lower bound matters
        // because WinHTTP takes a time-out of 0 as waiting for ever.
        const int request = std::min(std::max(1, FOptions.RequestTimeout), 3600) * 1000;
        // The order is resolve, connect, send, receive: the connect limit covers finding the name
        // too, and the request limit covers both directions.
        api->SetTimeouts(FSession, connect, connect, request, request);
        // The wait for an answer's head has a timeout of its own, and Wine's
        // default is none.
        DWORD answer = request;
        api->SetOption(FSession, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer, sizeof answer);
        FConnection = api->Connect(FSession, Widened(FUrl.Host).c_str(), FUrl.Port, 0);
    }
    // One test covers both steps, since FConnection also stays null when the session could not be
    // opened. A session without a connection is still closed by the destructor.
    if (!FConnection)
        Fail("no HTTP session (" + TransportReason(GetLastError()) + ")");
}

THttpStore::~THttpStore() {
    // The upload threads must be joined first, as they use FConnection. Instance cannot be null
    // below: a handle exists only if the DLL was bound.
    Finish();
    if (FConnection)
        TWinHttp::Instance()->CloseHandle(FConnection);
    if (FSession)
        TWinHttp::Instance()->CloseHandle(FSession);
}

void THttpStore::Fail(const std::string& Why) {
    std::lock_guard<std::mutex> lock(FFailureLock);
    // The first reason is kept, so failures of other requests in flight do not replace it.
    if (FFailure.empty())
        FFailure = FUrl.Shown() + ": " + Why;
    // Set after the text and under the lock, so a thread that sees the flag and then calls Failure
    // gets the reason.
    FFailed = true;
}

std::string THttpStore::Failure() const {
    std::lock_guard<std::mutex> lock(FFailureLock);
    return FFailure;
}

void THttpStore::NoteTrouble(const std::string& What) {
    std::lock_guard<std::mutex> lock(FFailureLock);
    // A linear search keeps the order in which troubles were met and drops repeats, so a hundred
    // answers of 500 leave one entry.
    if (std::find(FTroubles.begin(), FTroubles.end(), What) == FTroubles.end())
        FTroubles.push_back(What);
}

void THttpStore::NoteUnexpected(unsigned long Status,
                                std::initializer_list<unsigned long> Expected) {
    // 0: a body cut short, which is a miss of its own.
    if (Status != 0 && std::find(Expected.begin(), Expected.end(), Status) == Expected.end())
        NoteTrouble("answered a request with HTTP " + std::to_string(Status));
}

std::vector<std::string> THttpStore::Troubles() const {
    std::lock_guard<std::mutex> lock(FFailureLock);
    return FTroubles;
}

// Tries a request at most twice, reads the answer and hands back its status. Callers must look at
// both results: false means the store has failed, while true with status 0 means the body was cut
// and only this request is lost.
bool THttpStore::Exchange(const wchar_t* Verb, const std::string& Name, const std::string* Body,
                          EBody Want, EConnection Connection, TAnswer& Answer) {
    Answer = TAnswer();
    // Opened by the first request, on whichever thread makes it: a worker
    // that only uploads loads WinHTTP on its upload thread, not before it
    // can compile.
    std::call_once(FOpened, [this] { OpenSession(); });
    // Also catches a failed OpenSession, which is what makes it valid to dereference Instance
    // below.
    if (Failed())
        return false;
    const TWinHttp& api = *TWinHttp::Instance();
    const std::wstring path = Widened(FUrl.RequestPath(Name));
    const std::wstring headers =
        FHeaders + (Connection == EConnection::close ? L"Connection: close\r\n" : L"");
    DWORD error = 0;
    // A kept-alive connection the server has closed meanwhile fails at once
    // (under Wine also as an answer that is no HTTP: the request went out on
    // the closed socket, and nothing came back); the request is tried once
    // more on a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TRequestHandle request{api,
                               api.OpenRequest(FConnection, Verb, path.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               FUrl.Secure ? WINHTTP_FLAG_SECURE : 0)};
        if (!request.Handle) {
            error = GetLastError();
            break;
        }
        // A redirect would take the credentials to wherever it points.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        api.SetOption(request.Handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        const DWORD size = Body ? static_cast<DWORD>(Body->size()) : 0;
        // Length -1 tells WinHTTP to measure the null-terminated headers itself. The const_cast is
        // needed only because the parameter is not const; the body is merely read.
        if (!api.SendRequest(
                request.Handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                headers.empty() ? 0 : static_cast<DWORD>(-1L),
                Body ? const_cast<char*>(Body->data()) : WINHTTP_NO_REQUEST_DATA, size, size, 0) ||
            !api.ReceiveResponse(request.Handle, nullptr)) {
            error = GetLastError();
            // Only these two errors on the first attempt are retried. A time-out is not, or a
            // silent server would hold the caller for twice the limit.
            if ((error == ERROR_WINHTTP_CONNECTION_ERROR ||
                 error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) &&
                attempt == 0)
                continue;
            break;
        }
        // Counted once an answer has come, so a body sent again on the second attempt is counted
        // once.
        if (Body)
            FBytesUp += size;
        DWORD status = 0, length = sizeof status;
        api.QueryHeaders(request.Handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                         WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX);
        // Every answer is read to its end: only then does WinHTTP keep the
        // connection for the next request. A long answer that is not
        // wanted is cut short, and its connection closed.
        const bool keep = Want == EBody::wanted && status == 200;
        const size_t discardLimit = 65536;
        DWORD expected = 0;
        length = sizeof expected;
        const bool sized =
            keep && api.QueryHeaders(
                        request.Handle, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &expected, &length, WINHTTP_NO_HEADER_INDEX);
        // Content-Length is only a hint for the reserve, capped at 64 MiB so that a huge claim
        // does not allocate that much up front. A longer body still grows by append.
        if (sized)
            Answer.Body.reserve(std::min<DWORD>(expected, DWORD(1) << 26));
        std::string discarded;
        std::string& body = keep ? Answer.Body : discarded;
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!api.ReadData(request.Handle, buffer, sizeof buffer, &read)) {
                // A body that stops is a miss; one that stops answering is
                // the transport's failure.
                const DWORD readError = GetLastError();
                if (keep)
                    FBytesDown += body.size();
                // Drops the partial bytes, while Status is still 0 from the reset at the top.
                Answer.Body.clear();
                if (readError == ERROR_WINHTTP_TIMEOUT || readError == WSAETIMEDOUT) {
                    Fail(TransportReason(readError));
                    return false;
                }
                return true;
            }
            if (read == 0)
                break;
            body.append(buffer, read);
            if (!keep && body.size() > discardLimit)
                break;
        }
        if (keep)
            FBytesDown += body.size();
        // A connection can end early without a read error. With a Content-Length of 1000 and 600
        // bytes read, the body is dropped and status 0 returned, which Get reports as not found.
        if (sized && Answer.Body.size() != expected) {
            Answer.Body.clear();
            return true;
        }
        Answer.Status = status;
        return true;
    }
    Fail(TransportReason(error));
    return false;
}

// Body is left untouched unless the answer is a complete 200. A 404 is an ordinary miss and leaves
// no trouble.
bool THttpStore::Get(const std::string& Name, std::string& Body) {
    TAnswer answer;
    if (!Exchange(L"GET", Name, nullptr, EBody::wanted, EConnection::keep, answer))
        return false;
    NoteUnexpected(answer.Status, {200, 404});
    if (answer.Status != 200)
        return false;
    Body = std::move(answer.Body);
    return true;
}

bool THttpStore::Put(const std::string& Name, const std::string& Body) {
    TAnswer answer;
    if (!Exchange(L"PUT", Name, &Body, EBody::none, EConnection::close, answer))
        return false;
    if (!IsStored(answer.Status)) {
        // The expected list is empty because the stored statuses were ruled out above, so any
        // other status but 0 is noted.
        NoteUnexpected(answer.Status, {});
        ++FUploadsRefused;
        return false;
    }
    return true;
}

bool THttpStore::Fetch(bool Blob, const TDigest& Digest, std::string& Bytes) {
    std::string body;
    bool found = Get(NameOf(Blob, Digest), body);
    // Only a blob's name is the hash of its bytes, so a result cannot be checked this way.
    if (found && Blob && Sha256(body) != Digest) {
        NoteTrouble("sent a blob whose bytes do not match its digest");
        ++FDamaged;
        found = false;
        std::lock_guard<std::mutex> lock(FKnownLock);
        // Both sets change together: out of FKnownBlobs, so PutBlob does not return early, and
        // into FDamagedBlobs, so it skips the HEAD and sends good bytes.
        FKnownBlobs.erase(Digest.Bytes);
        FDamagedBlobs.insert(Digest.Bytes);
    }
    // Each lookup adds to exactly one of the two, so lookups made after the store has failed count
    // as misses.
    ++(found ? FHits : FMisses);
    if (found)
        Bytes = std::move(body);
    return found;
}

bool THttpStore::GetResult(const TDigest& Key, std::string& Value) {
    return Fetch(false, Key, Value);
}

bool THttpStore::GetBlob(const TDigest& Digest, std::string& Bytes) {
    return Fetch(true, Digest, Bytes);
}

bool THttpStore::PutResult(const TDigest& Key, const std::string& Value) {
    const bool stored = Put(NameOf(false, Key), Value);
    // The bool adds 0 or 1.
    FResultsUploaded += stored;
    return stored;
}

bool THttpStore::HasBlob(const TDigest& Digest) {
    TAnswer answer;
    if (!Exchange(L"HEAD", NameOf(true, Digest), nullptr, EBody::none, EConnection::keep, answer))
        return false;
    NoteUnexpected(answer.Status, {200, 404});
    return answer.Status == 200;
}

// Goes from the cheapest answer to the dearest: the known set, then a HEAD, then the PUT. A blob
// marked damaged goes straight to the PUT.
bool THttpStore::PutBlob(const TDigest& Digest, const std::string& Bytes) {
    bool damaged;
    {
        std::lock_guard<std::mutex> lock(FKnownLock);
        if (FKnownBlobs.count(Digest.Bytes)) {
            ++FBlobsPresent;
            return true;
        }
        damaged = FDamagedBlobs.count(Digest.Bytes) != 0;
    }
    bool there = false;
    if (!damaged) {
        TAnswer answer;
        // Closed, so that the PUT after it goes on a fresh connection.
        if (!Exchange(L"HEAD", NameOf(true, Digest), nullptr, EBody::none, EConnection::close,
                      answer))
            return false;
        NoteUnexpected(answer.Status, {200, 404});
        there = answer.Status == 200;
        if (there)
            ++FBlobsPresent;
        else if (answer.Status != 404)
            return false;
    }
    if (!there && Put(NameOf(true, Digest), Bytes)) {
        ++FBlobsUploaded;
        there = true;
    }
    if (there) {
        std::lock_guard<std::mutex> lock(FKnownLock);
        // From here on PutBlob answers for this digest without a request, until a Fetch finds it
        // damaged.
        FKnownBlobs.insert(Digest.Bytes);
        FDamagedBlobs.erase(Digest.Bytes);
    }
    return there;
}

std::vector<TDigest> THttpStore::DamagedBlobs() const {
    std::lock_guard<std::mutex> lock(FKnownLock);
    std::vector<TDigest> digests;
    for (const auto& bytes : FDamagedBlobs) {
        TDigest digest;
        digest.Bytes = bytes;
        digests.push_back(digest);
    }
    return digests;
}

void THttpStore::TakeAsDamaged(const std::vector<TDigest>& Digests) {
    std::lock_guard<std::mutex> lock(FKnownLock);
    for (const TDigest& digest : Digests)
        FDamagedBlobs.insert(digest.Bytes);
}

// The answers are sized before any thread starts and each index is handed out once, so threads
// write to separate elements without a lock.
std::vector<THttpFetch> THttpStore::FetchAll(bool Blob, const std::vector<TDigest>& Digests) {
    std::vector<THttpFetch> answers(Digests.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic next++ shares out the work, so a slow lookup holds up only its own thread.
        // Each thread stops at the first index past the end.
        for (size_t i; (i = next++) < Digests.size();)
            answers[i].Found = Fetch(Blob, Digests[i], answers[i].Bytes);
    };
    // The calling thread works too, hence one helper fewer. Three digests with a Lookahead of 8
    // give min(3, 8) - 1 = 2 helpers; an empty batch gives 0 - 0 and starts none, where
    // subtracting 1 would wrap around.
    const size_t helpers =
        std::min(Digests.size(), static_cast<size_t>(std::max(1, FOptions.Lookahead))) -
        (Digests.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    // The threads use next and answers by reference, so they must end before this returns.
    for (std::thread& thread : threads)
        thread.join();
    return answers;
}

std::vector<THttpFetch> THttpStore::GetResults(const std::vector<TDigest>& Keys) {
    return FetchAll(false, Keys);
}

std::vector<THttpFetch> THttpStore::GetBlobs(const std::vector<TDigest>& Digests) {
    return FetchAll(true, Digests);
}

void THttpStore::QueueUpload(THttpUpload Upload) {
    size_t bytes = Upload.Result.size();
    for (const auto& blob : Upload.Blobs)
        bytes += blob.second.size();
    std::unique_lock<std::mutex> lock(FQueueLock);
    // With a limit of 64 MiB and 60 MiB counted, an entry of 8 MiB waits. The empty-queue test
    // lets an entry of 100 MiB in at all, as it could never fit by size.
    FQueueChanged.wait(lock, [&] {
        return FFinishing || Failed() || FQueue.empty() ||
               FQueuedBytes + bytes <= FOptions.UploadQueueLimit;
    });
    if (FFinishing || Failed()) {
        ++FUploadsDropped;
        return;
    }
    FQueue.push_back(std::move(Upload));
    FQueuedBytes += bytes;
    // The threads start with the first entry, so a run that only looks up has none. FQueueLock is
    // held here, so two callers cannot both start a set.
    if (FUploaders.empty()) {
        for (int i = 0; i < std::max(1, FOptions.Uploaders); ++i)
            FUploaders.emplace_back([this] { UploadLoop(); });
    }
    // Uploaders waiting for work and callers waiting for room share this condition; waking just
    // one thread could pick the wrong kind.
    FQueueChanged.notify_all();
}

void THttpStore::UploadLoop() {
    std::unique_lock<std::mutex> lock(FQueueLock);
    for (;;) {
        FQueueChanged.wait(lock, [&] { return FFinishing || !FQueue.empty(); });
        // FFinishing alone does not end the loop: entries still queued are taken first, and the
        // thread leaves only once the queue is empty.
        if (FQueue.empty())
            return;
        THttpUpload entry = std::move(FQueue.front());
        FQueue.pop_front();
        // Sending without the lock lets the other uploaders take entries and QueueUpload add them
        // meanwhile.
        lock.unlock();
        size_t bytes = entry.Result.size();
        for (const auto& blob : entry.Blobs)
            bytes += blob.second.size();
        Upload(entry);
        lock.lock();
        // Deducted only after sending, because the entry's bytes stay in memory until then. The
        // amount equals what QueueUpload added.
        FQueuedBytes -= bytes;
        FQueueChanged.notify_all();
    }
}

// Blobs go before the result, so a result is not sent while a blob it came with is lacking. The
// first failed blob ends the entry, which counts as one drop however many blobs were left.
void THttpStore::Upload(THttpUpload& Entry) {
    for (const auto& blob : Entry.Blobs) {
        if (!PutBlob(blob.first, blob.second)) {
            ++FUploadsDropped;
            return;
        }
    }
    if (!PutResult(Entry.Key, Entry.Result))
        ++FUploadsDropped;
}

void THttpStore::Finish() {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up.
        FFinishing = true;
    }
    FQueueChanged.notify_all();
    for (std::thread& uploader : FUploaders)
        uploader.join();
    // Leaves nothing to join, so the destructor may call Finish again after the run has done so.
    FUploaders.clear();
}

// Each counter is read on its own, so figures taken while requests run may not agree with one
// another; after Finish the upload counts no longer move.
THttpFigures THttpStore::Figures() const {
    THttpFigures figures;
    figures.Hits = FHits;
    figures.Misses = FMisses;
    figures.Damaged = FDamaged;
    figures.BytesDown = FBytesDown;
    figures.BytesUp = FBytesUp;
    figures.BlobsUploaded = FBlobsUploaded;
    figures.BlobsPresent = FBlobsPresent;
    figures.ResultsUploaded = FResultsUploaded;
    figures.UploadsRefused = FUploadsRefused;
    figures.UploadsDropped = FUploadsDropped;
    return figures;
}
