#include "session/CompileCache.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ByteCursor.h"
#include "Utils.h"
#include "cache/ActionResult.h"
#include "cache/CacheNames.h"
#include "cache/HttpStore.h"
#include "cache/LocalStore.h"
#include "cache/RemoteUrl.h"
#include "host/Bcc32CompilerInterface.h"
#include "host/CompilerCallbacks.h"
#include "omf/ObjectRewrite.h"
#include "omf/OmfReader.h"
#include "parallel/Recorder.h"
#include "parallel/WorkerRecords.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "session/TextSink.h"
#include "streams/FileStreams.h"
#include "trace/Trace.h"

namespace {

// Changes whenever what a key covers or how entries are laid out changes.
constexpr const char* KeyVersion = "ferrule compile cache 1\n";
// "FCS" and the layout's version of a compile's shown records.
constexpr uint32_t ShownMagic = 0x01534346;

// Writes to two sinks: the run's and the one that keeps the text.
class TTeeSink : public TTextSink {
public:
    TTeeSink(TTextSink& AFirst, TTextSink& ASecond) : FFirst(AFirst), FSecond(ASecond) {}
    void Write(const std::string& Text) override {
        FFirst.Write(Text);
        FSecond.Write(Text);
    }
    void Flush() override {
        FFirst.Flush();
        FSecond.Flush();
    }
    void WriteRaw(const std::string& Bytes) override {
        FFirst.WriteRaw(Bytes);
        FSecond.WriteRaw(Bytes);
    }

private:
    TTextSink& FFirst;
    TTextSink& FSecond;
};

// The run's events, with every event of the compile also kept as the
// records a worker sends, so that a hit can show them again.
class TKeepingEvents : public TForwardingEvents {
public:
    explicit TKeepingEvents(TCompiler& Session)
        : TForwardingEvents(Session.Events()),
          FRecorder(Session, [this](const TWorkerRecord& Record) { FRecords.push_back(Record); }),
          FOut(Inner().Out(), FRecorder.Out()), FErr(Inner().Err(), FRecorder.Err()) {}

    TTextSink& Out() override { return FOut; }
    TTextSink& Err() override { return FErr; }
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override {
        FRecorder.ShowProgress(FileName, Lines, Position);
        Inner().ShowProgress(FileName, Lines, Position);
    }
    void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) override {
        FRecorder.ShowProgressStep(FileName, A, B);
        Inner().ShowProgressStep(FileName, A, B);
    }
    int32_t ShowMessage(const TShownMessage& Message) override {
        FRecorder.ShowMessage(Message);
        return Inner().ShowMessage(Message);
    }
    void ShowContext(const TShownMessage& Message) override {
        FRecorder.ShowContext(Message);
        Inner().ShowContext(Message);
    }
    void ShowFatal(const std::string& Text) override {
        FKeepable = false;
        Inner().ShowFatal(Text);
    }
    void ShowHelp(const std::string& Text) override {
        FKeepable = false;
        Inner().ShowHelp(Text);
    }
    // The assembler's output is taken in, kept and passed on.
    bool CapturesChildOutput() const override { return true; }
    void ShowChildOutput(bool Error, const std::string& Bytes) override {
        FRecorder.ShowChildOutput(Error, Bytes);
        Inner().ShowChildOutput(Error, Bytes);
    }

    std::vector<TWorkerRecord>& Records() { return FRecords; }
    bool Keepable() const { return FKeepable; }

private:
    std::vector<TWorkerRecord> FRecords;
    TRecorder FRecorder;
    TTeeSink FOut;
    TTeeSink FErr;
    bool FKeepable = true;
};

std::string EncodeShown(const std::string& Base, const std::vector<TWorkerRecord>& Records) {
    std::string out;
    TByteWriter<std::string> writer(out);
    writer.WriteU32(ShownMagic).WriteU32(static_cast<uint32_t>(Base.size())).WriteBytes(Base);
    writer.WriteU32(static_cast<uint32_t>(Records.size()));
    for (const TWorkerRecord& record : Records) {
        const std::string bytes = EncodeRecord(record);
        writer.WriteU32(static_cast<uint32_t>(bytes.size())).WriteBytes(bytes);
    }
    return out;
}

bool DecodeShown(const std::string& Bytes, std::string& Base, std::vector<TWorkerRecord>& Records) {
    TByteCursor in(Bytes);
    uint32_t magic = 0, size = 0, count = 0;
    if (!in.ReadU32(magic) || magic != ShownMagic || !in.ReadU32(size) ||
        !in.ReadBytes(size, Base) || !in.ReadU32(count) || count > in.Remaining())
        return false;
    Records.assign(count, TWorkerRecord());
    for (TWorkerRecord& record : Records) {
        std::string bytes;
        if (!in.ReadU32(size) || !in.ReadBytes(size, bytes) || !DecodeRecord(bytes, record))
            return false;
    }
    // The last record is the compile's outcome.
    return in.AtEnd() && !Records.empty() && Records.back().Kind == TRecordKind::Done;
}

// The whole file, when it can be read; false when it does not exist or
// cannot be read.
bool ReadFileBytes(const std::string& Name, std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (int64_t(1) << 30);
    if (ok) {
        Bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = Bytes.empty() ||
             (ReadFile(file, &Bytes[0], static_cast<DWORD>(Bytes.size()), &read, nullptr) &&
              read == Bytes.size());
    }
    CloseHandle(file);
    return ok;
}

// The bytes of the file Name as the compiler receives them (UTF-16 and
// UTF-32 as UTF-8); false when it does not exist or is no file.
// WriteTime is the file's last-write time.
bool ReadAsReceived(const std::string& Name, std::string& Bytes, FILETIME& WriteTime) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (!GetFileTime(file, nullptr, nullptr, &WriteTime))
        WriteTime = FILETIME{};
    {
        TInjectStream source(file, std::string());
        char buffer[65536];
        for (int32_t done; (done = source.Read(buffer, sizeof buffer)) > 0;)
            Bytes.append(buffer, size_t(done));
    }
    CloseHandle(file);
    return true;
}

// The options give an assembler source (-S, or -B, whose source stays
// beside the object): a token that begins with one of them, either switch
// character, as the option table matches them.
bool WritesAssemblerSource(const std::string& Command) {
    for (size_t at = 0; at + 1 < Command.size(); ++at)
        if ((at == 0 || Command[at - 1] == ' ') && (Command[at] == '-' || Command[at] == '/') &&
            (Command[at + 1] == 'S' || Command[at + 1] == 'B'))
            return true;
    return false;
}

// Writes Bytes as the file Name, in place as a compile writes its outputs
// (an existing file is opened as it is and cut behind the new bytes, which
// costs less under Wine than creating it anew); the system's error code, 0
// when it worked. What a failed write leaves is deleted.
DWORD WriteOutputFile(const std::string& Name, const std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    const bool ok =
        (Bytes.empty() || (WriteFile(file, Bytes.data(), DWORD(Bytes.size()), &written, nullptr) &&
                           written == Bytes.size())) &&
        SetEndOfFile(file);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (error != 0)
        DeleteFileA(Name.c_str());
    return error;
}

// A compiler option through which the compiled text sees its own path:
// debug information (-v...) and line numbers (-y...).
bool SeesItsPath(const std::string& Command) {
    for (size_t at = 0; (at = Command.find('-', at)) != std::string::npos; ++at)
        if ((at == 0 || Command[at - 1] == ' ') && at + 1 < Command.size() &&
            (Command[at + 1] == 'v' || Command[at + 1] == 'y'))
            return true;
    return false;
}

const TOutputFile* FindOutput(const std::vector<TOutputFile>& Outputs, const std::string& Role) {
    for (const TOutputFile& output : Outputs)
        if (output.Path == Role)
            return &output;
    return nullptr;
}

void AddField(TSha256& Hash, const std::string& Name, const std::string& Value) {
    Hash.Add(Name).Add("=", 1);
    const uint32_t size = static_cast<uint32_t>(Value.size());
    Hash.Add(&size, sizeof size).Add(Value);
}

} // namespace

TCompileCache::TCompileCache(TCompiler& Session) : FSession(Session) {
}

TCompileCache::~TCompileCache() = default;

void TCompileCache::Open(const TCacheSettings& Settings) {
    std::string folder = Settings.DefaultFolder ? DefaultCacheFolder() : Settings.Folder;
    if (folder.empty()) {
        if (Settings.DefaultFolder && !FQuiet) {
            FFolder = "%LOCALAPPDATA%\\ferrule\\cache";
            Warn("the system names no local application data folder");
        }
        return;
    }
    folder = ExpandOptionalPath(FSession.FCurrentDir, folder);
    FFolder = folder;
    FBase =
        Settings.Base.empty()
            ? ""
            : ExcludeTrailingBackslashes(ExpandOptionalPath(FSession.FCurrentDir, Settings.Base));
    FLocal = std::make_unique<TLocalStore>();
    std::string why;
    if (!FLocal->Open(folder, Settings.Limit, why)) {
        if (!FQuiet)
            Warn(why);
        FLocal.reset();
        FStore = nullptr;
        return;
    }
    FStore = FLocal.get();
    if (!Settings.Remote.empty())
        OpenRemote(Settings);
}

void TCompileCache::Warn(const std::string& Why) {
    FStore = nullptr;
    FRemote.reset();
    const std::string subject = "Compile cache " + FFolder + " not used";
    FSession.ShowCacheWarning(subject, "Warning W0000: " + subject + " (" + Why + ")");
}

void TCompileCache::WarnIfFailed() {
    // A store that is busy (another process holds the entry open) failed
    // nothing: the compile is only not kept.
    if (!FStore->Failure().empty())
        Warn(FStore->Failure());
}

void TCompileCache::CheckRemote() {
    if (!FRemote)
        return;
    const std::string server = "Cache server " + FRemote->Url().Shown();
    // Each shows once in the run: the session drops a warning shown before.
    for (const std::string& trouble : FRemote->Troubles()) {
        const std::string text = "Warning W0000: " + server + " " + trouble;
        FSession.ShowCacheWarning(text, text);
    }
    if (FRemote->Failure().empty())
        return;
    // Once, whatever each process of the run met first.
    const std::string subject = server + " not used for the rest of the run";
    FSession.ShowCacheWarning(subject,
                              "Warning W0000: " + subject + " (" + FRemote->Failure() + ")");
    FRemoteFailed = true;
}

bool TCompileCache::RemoteUsable() const {
    return FRemote && !FRemoteFailed && FRemote->Failure().empty();
}

void TCompileCache::OpenRemote(const TCacheSettings& Settings) {
    const TRemoteUrlParse parsed = ParseRemoteUrl(Settings.Remote);
    std::string headers, why;
    if (!parsed.Ok)
        return;
    if (!CredentialHeaders(parsed.Url, Settings.RemoteHeader, headers, why)) {
        const std::string text = "Warning W0000: Cache server " + parsed.Url.Shown() +
                                 " not used (FERRULECC_CACHE_REMOTE_HEADER: " + why + ")";
        FSession.ShowCacheWarning(text, text);
        return;
    }
    THttpStoreOptions options;
    options.ConnectTimeout = options.RequestTimeout = Settings.RemoteTimeout;
    // A run of hits costs about one round trip per this many sources.
    options.Lookahead = 16;
    // A worker sends what it compiles one entry at a time, beside compiles
    // of its own and of the other workers.
    if (FQuiet)
        options.Uploaders = 1;
    FRemote = std::make_unique<THttpStore>(parsed.Url, headers, options);
    FRemoteReadOnly = Settings.RemoteReadOnly;
}

void TCompileCache::Finish() {
    if (FLocal)
        FLocal->Flush();
    if (!FRemote)
        return;
    TTraceSpan span(FSession.FTrace, "cache uploads");
    FRemote->Finish();
    CheckRemote();
    CountRemoteBytes();
}

void TCompileCache::CountRemoteBytes() {
    if (!FRemote)
        return;
    const THttpFigures figures = FRemote->Figures();
    FSession.FCounters.CacheBytesDown += figures.BytesDown - FCountedDown;
    FSession.FCounters.CacheBytesUp += figures.BytesUp - FCountedUp;
    FCountedDown = figures.BytesDown;
    FCountedUp = figures.BytesUp;
}

bool TCompileCache::Covers(const TCompilerFile& File, bool PchFirst) const {
    return Active() && !PchFirst &&
           !SameTextAnsi(File.FileName, FSession.FPchOptions->VirtualSource);
}

TCompileCache::TFactsSlot& TCompileCache::FactsSlot(const std::string& Name) {
    std::lock_guard<std::mutex> hold(FLock);
    std::unique_ptr<TFactsSlot>& slot = FFacts[Name];
    if (!slot)
        slot = std::make_unique<TFactsSlot>();
    return *slot;
}

TCompileCache::TFileFacts TCompileCache::FactsOf(bool Exists, const char* Bytes, size_t Size) {
    TFileFacts facts;
    if (Exists) {
        facts.Exists = true;
        facts.Digest = Sha256(Bytes, Size);
        facts.Uses = ScanTextUses(Bytes, Size);
    }
    return facts;
}

const TCompileCache::TFileFacts& TCompileCache::Facts(const std::string& Name) {
    // Lookups on several threads verify the same headers in the same order:
    // each is read and hashed once.
    TFactsSlot& slot = FactsSlot(Name);
    std::call_once(slot.Learnt, [&] {
        std::string bytes;
        FILETIME written{};
        const bool exists = ReadAsReceived(Name, bytes, written);
        if (exists && (written.dwLowDateTime != 0 || written.dwHighDateTime != 0)) {
            // Its date, for the stamps a hit writes, costs no query of its
            // own.
            std::lock_guard<std::mutex> hold(FLock);
            FSession.FileAccess().RememberFound(Name, written);
        }
        slot.Facts = FactsOf(exists, bytes.data(), bytes.size());
    });
    return slot.Facts;
}

const TCompileCache::TFileFacts& TCompileCache::Facts(const TFileRead& Read) {
    if (Read.Source != TReadSource::Cache || !Read.Entry)
        return Facts(Read.Name);
    // The bytes the compile read from the whole-file cache: no second reading.
    TFactsSlot& slot = FactsSlot(Read.Name);
    std::call_once(slot.Learnt, [&] {
        slot.Facts = FactsOf(true, Read.Entry->Data(), size_t(Read.Entry->Size()));
    });
    return slot.Facts;
}

bool TCompileCache::Missing(const std::string& Name) {
    // Every manifest of a project names the same misses: each is judged once.
    TFactsSlot& slot = FactsSlot(Name);
    std::call_once(slot.Looked, [&] {
        {
            std::lock_guard<std::mutex> hold(FLock);
            TFileAccess& files = FSession.FileAccess();
            switch (files.Known(Name)) {
            case TFileAccess::TKnown::Missing:
                slot.Missing = true;
                return;
            case TFileAccess::TKnown::Exists:
                slot.Missing = false;
                return;
            default:
                if (files.IsSurelyMissing(Name)) {
                    slot.Missing = true;
                    return;
                }
            }
        }
        slot.Missing = !Facts(Name).Exists;
    });
    return slot.Missing;
}

TDigest TCompileCache::ModuleDigest(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data))
        return Sha256("missing module " + Path);
    // Hashed once per module file, not per run: remembered by path, size
    // and time.
    const TDigest memo = Sha256("module\n" + Path + "\n" + std::to_string(data.nFileSizeLow) +
                                "\n" + std::to_string(data.nFileSizeHigh) + "\n" +
                                std::to_string(FileTimeValue(data.ftLastWriteTime)));
    std::string known;
    TDigest digest;
    if (FStore->GetResult(memo, known) && known.size() == digest.Bytes.size()) {
        std::copy(known.begin(), known.end(), digest.Bytes.begin());
        return digest;
    }
    std::string bytes;
    if (!ReadFileBytes(Path, bytes))
        return Sha256("unreadable module " + Path);
    digest = Sha256(bytes);
    FStore->PutResult(memo, std::string(digest.Bytes.begin(), digest.Bytes.end()));
    return digest;
}

TDigest TCompileCache::ModulesDigest() {
    if (FModulesKnown)
        return FModules;
    TSha256 hash;
    if (!FSession.FBindCompiler)
        hash.Add("no compiler");
    for (HMODULE module : {CompilerLibrary.LibraryModule, CompilerLibrary.BackEndModule}) {
        char path[MAX_PATH];
        const DWORD length = module ? GetModuleFileNameA(module, path, sizeof path) : 0;
        const TDigest digest = ModuleDigest(std::string(path, length));
        hash.Add(digest.Bytes.data(), digest.Bytes.size());
    }
    FModules = hash.Finish();
    FModulesKnown = true;
    return FModules;
}

const std::string& TCompileCache::PchInputs() {
    if (FPchInputsKnown)
        return FPchInputs;
    FPchInputsKnown = true;
    // The header's compile as its object records it: every file it read,
    // with its content now, and the options it was built with.
    const std::string object = ChangeFileExt(FSession.FPchOptions->PchFile, ".obj");
    try {
        TOmfFile pch(object, nullptr);
        FPchInputs = pch.OptionsText() + "\n";
        for (const TOmfDependency& dependency : pch.Dependencies()) {
            if (dependency.FileName.empty())
                continue;
            const TFileFacts& facts = Facts(dependency.FileName);
            FPchInputs += KeyName(dependency.FileName, FBase) + "\n" +
                          (facts.Exists ? facts.Digest.Hex() : "missing") + "\n";
        }
    } catch (...) {
        FPchInputs = "unreadable\n";
    }
    return FPchInputs;
}

bool TCompileCache::FirstKey(const TCompilerFile& File, TDigest& Key) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        auto known = FFirstKeys.find(File.FileName);
        if (known != FFirstKeys.end()) {
            Key = known->second;
            return true;
        }
    }
    const TFileFacts& source = Facts(File.FileName);
    if (!source.Exists)
        return false;
    const std::string command = FSession.CompileCommand(File, false);
    std::string injected;
    FSession.InjectedTextOf(File.FileName, injected);
    const std::string base = KeyBase(File, command, injected);
    TSha256 hash;
    hash.Add(KeyVersion);
    const TDigest modules = ModulesDigest();
    hash.Add(modules.Bytes.data(), modules.Bytes.size());
    // Below the base folder the current folder is a relative name in any
    // letter case: it decides nothing the names in the key do not.
    AddField(hash, "folder", KeyName(FSession.FCurrentDir, base.empty() ? "" : FBase));
    AddField(hash, "options", KeyText(command, base));
    AddField(hash, "injected", KeyText(injected, base));
    AddField(hash, "source", KeyName(File.FileName, base));
    hash.Add(source.Digest.Bytes.data(), source.Digest.Bytes.size());
    if (!FSession.FPchOptions->PchHeader.empty())
        AddField(hash, "precompiled", PchInputs());
    AddField(hash, "base", base.empty() ? "" : "relative");
    Key = hash.Finish();
    std::lock_guard<std::mutex> hold(FLock);
    FFirstKeys.emplace(File.FileName, Key);
    return true;
}

std::string TCompileCache::KeyBase(const TCompilerFile& File) const {
    std::string injected;
    FSession.InjectedTextOf(File.FileName, injected);
    return KeyBase(File, FSession.CompileCommand(File, false), injected);
}

std::string TCompileCache::KeyBase(const TCompilerFile& File, const std::string& Command,
                                   const std::string& Injected) const {
    if (FBase.empty() || SeesItsPath(Command))
        return "";
    // The base as this compile spells it: the source's own spelling, which
    // the names it opens next to it share. A compile that spells it in more
    // than one way keeps its absolute paths, so that what a hit writes is
    // spelled as the compile would spell it.
    std::string spelled = FBase;
    if (KeyName(File.FileName, FBase) != File.FileName)
        spelled = File.FileName.substr(0, FBase.size());
    if (!SpelledAsBase(Command, spelled) || !SpelledAsBase(Injected, spelled) ||
        !SpelledAsBase(File.FileName, spelled))
        return "";
    return spelled;
}

bool TCompileCache::Matches(const TManifest& Manifest, const std::string& Base) {
    if (!Manifest.PathBase.empty() && !SameTextAnsi(Manifest.PathBase, Base))
        return false;
    // The first lookups of a run, on their threads at once, mostly name the
    // same files: each begins at another place in the list, so that they
    // read different files rather than wait for one another.
    const size_t turn = FMatchTurns++ % LookupThreads;
    const size_t reads = Manifest.Reads.size(), misses = Manifest.Misses.size();
    for (size_t i = 0; i < reads; ++i) {
        const TManifestRead& read = Manifest.Reads[(i + turn * reads / LookupThreads) % reads];
        const TFileFacts& facts = Facts(LocalName(read.Name, Base));
        if (!facts.Exists || facts.Digest != read.Digest)
            return false;
    }
    for (size_t i = 0; i < misses; ++i)
        if (!Missing(
                LocalName(Manifest.Misses[(i + turn * misses / LookupThreads) % misses], Base)))
            return false;
    return true;
}

bool TCompileCache::FindManifest(const TCompilerFile& File, const std::string& Value,
                                 TCacheHit& Hit) {
    TActionResult result;
    std::vector<TManifest> manifests;
    if (!DecodeActionResult(Value, result) || !DecodeManifests(result.StdoutRaw, manifests))
        return false;
    const std::string base = KeyBase(File);
    for (TManifest& manifest : manifests)
        if (Matches(manifest, base)) {
            Hit.Manifest = std::move(manifest);
            Hit.WithPch = !FSession.FPchOptions->PchHeader.empty();
            return true;
        }
    return false;
}

TCompileCache::TLocalAnswer TCompileCache::LookupLocal(const TCompilerFile& File, TCacheHit& Hit,
                                                       TDigest& Key) {
    TTraceSpan span(FSession.FTrace, "cache lookup", File.FileName);
    if (!Covers(File, false) || !FirstKey(File, Key))
        return TLocalAnswer::NotKeyed;
    std::string value;
    TLocalResult stored;
    const bool hit = FStore->GetResult(Key, value) && DecodeLocalResult(value, stored) &&
                     FindManifest(File, stored.ActionResult, Hit) && FetchOutputs(stored, Hit);
    span.Arg("hit", hit ? "yes" : "no");
    if (hit)
        return TLocalAnswer::Hit;
    Hit = TCacheHit();
    return TLocalAnswer::Miss;
}

void TCompileCache::CountLookup(bool Hit, bool Remote) {
    if (FLocal)
        FLocal->CountLookup(Hit);
    std::lock_guard<std::mutex> hold(FLock);
    ++(Hit ? FSession.FCounters.CacheHits : FSession.FCounters.CacheMisses);
    FSession.FCounters.CacheRemoteHits += Hit && Remote;
}

bool TCompileCache::Lookup(const TCompilerFile& File, TCacheHit& Hit) {
    TDigest key;
    const TLocalAnswer answer = LookupLocal(File, Hit, key);
    if (answer == TLocalAnswer::NotKeyed)
        return false;
    bool hit = answer == TLocalAnswer::Hit, remote = false;
    if (!hit && RemoteUsable()) {
        std::string value;
        remote = hit =
            FRemote->GetResult(key, value) && AdoptRemote(File, key, value, Hit, TFetchedBlobs());
        CheckRemote();
    }
    CountLookup(hit, remote);
    return hit;
}

bool TCompileCache::AdoptRemote(const TCompilerFile& File, const TDigest& Key,
                                const std::string& Value, TCacheHit& Hit,
                                const TFetchedBlobs& Fetched) {
    if (Hit.Manifest.Outputs.empty() && Hit.Manifest.Shown.empty() &&
        !FindManifest(File, Value, Hit))
        return false;
    // Each blob from what was fetched, else from the server; kept locally
    // with the result.
    TLocalResult kept;
    kept.ActionResult = Value;
    auto blob = [&](const char* Role, std::string& Bytes) {
        const TOutputFile* output = FindOutput(Hit.Manifest.Outputs, Role);
        if (!output)
            return true;
        const auto fetched = Fetched.find(output->Blob.Digest.Hex());
        if (fetched != Fetched.end())
            Bytes = fetched->second;
        else if (!FRemote->GetBlob(output->Blob.Digest, Bytes))
            return false;
        kept.Attach(output->Blob.Digest, Bytes);
        return true;
    };
    if (!blob(CacheOutputs::Object, Hit.Object) || !blob(CacheOutputs::Assembler, Hit.Assembler)) {
        Hit = TCacheHit();
        return false;
    }
    FStore->PutResult(Key, EncodeLocalResult(kept));
    return true;
}

bool TCompileCache::FetchOutputs(const TLocalResult& Stored, TCacheHit& Hit) {
    auto attached = [&](const char* Role, std::string& Bytes) {
        const TOutputFile* output = FindOutput(Hit.Manifest.Outputs, Role);
        if (!output)
            return true;
        const std::string* blob = Stored.Blob(output->Blob.Digest);
        if (!blob || int64_t(blob->size()) != output->Blob.Size)
            return false;
        Bytes = *blob;
        return true;
    };
    return attached(CacheOutputs::Object, Hit.Object) &&
           attached(CacheOutputs::Assembler, Hit.Assembler);
}

TCompileCache::TOutputs TCompileCache::OutputsOf(const TCacheHit& Hit) {
    std::vector<const TOutputFile*> outputs;
    for (const char* role : {CacheOutputs::Object, CacheOutputs::Assembler})
        if (const TOutputFile* output = FindOutput(Hit.Manifest.Outputs, role))
            outputs.push_back(output);
    return outputs;
}

void TCompileCache::RunOnThreads(size_t Count, const std::function<void(size_t)>& Work) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < Count;)
            Work(i);
    };
    // Most of a lookup waits for the file system or the server: a few
    // threads overlap it.
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min<size_t>(LookupThreads, Count); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
}

std::vector<std::unique_ptr<TCacheHit>>
TCompileCache::LookUpAll(const std::vector<const TCompilerFile*>& Files) {
    std::vector<std::unique_ptr<TCacheHit>> hits(Files.size());
    if (!Active() || Files.empty())
        return hits;
    // Computed once, before the threads need them.
    ModulesDigest();
    if (!FSession.FPchOptions->PchHeader.empty())
        PchInputs();
    // A hit's outputs are written by its lookup, ahead of its turn, unless
    // another source of the run writes the same object: then the last in
    // the list must win, as it does in turn.
    const std::vector<bool> shared = ObjectsWrittenTwice(FSession.FCurrentDir, Files);
    // The local store first.
    std::vector<TDigest> keys(Files.size());
    std::vector<TLocalAnswer> answers(Files.size(), TLocalAnswer::NotKeyed);
    RunOnThreads(Files.size(), [&](size_t i) {
        if (!Files[i])
            return;
        auto hit = std::make_unique<TCacheHit>();
        answers[i] = LookupLocal(*Files[i], *hit, keys[i]);
        if (answers[i] == TLocalAnswer::Hit) {
            if (!shared[i])
                WriteAhead(*Files[i], *hit);
            hits[i] = std::move(hit);
        }
    });

    // What the local store lacks, from the server with several requests in
    // flight: the results, then the blobs of those that match.
    std::vector<size_t> asked;
    std::vector<TDigest> askedKeys;
    for (size_t i = 0; i < Files.size(); ++i)
        if (answers[i] == TLocalAnswer::Miss) {
            asked.push_back(i);
            askedKeys.push_back(keys[i]);
        }
    std::vector<bool> remote(Files.size(), false);
    if (!asked.empty() && RemoteUsable()) {
        TTraceSpan span(FSession.FTrace, "cache server lookups");
        span.Arg("sources", int64_t(asked.size()));
        const std::vector<THttpFetch> results = FRemote->GetResults(askedKeys);
        // The manifests that match, on threads: they read the files they name.
        std::vector<std::unique_ptr<TCacheHit>> found(asked.size());
        RunOnThreads(asked.size(), [&](size_t j) {
            auto hit = std::make_unique<TCacheHit>();
            if (results[j].Found && FindManifest(*Files[asked[j]], results[j].Bytes, *hit))
                found[j] = std::move(hit);
        });
        std::vector<TDigest> blobs;
        for (const auto& hit : found)
            for (const TOutputFile* output : hit ? OutputsOf(*hit) : TOutputs())
                if (std::find(blobs.begin(), blobs.end(), output->Blob.Digest) == blobs.end())
                    blobs.push_back(output->Blob.Digest);
        TFetchedBlobs fetched;
        if (!blobs.empty() && RemoteUsable()) {
            const std::vector<THttpFetch> answersOfBlobs = FRemote->GetBlobs(blobs);
            for (size_t k = 0; k < blobs.size(); ++k)
                if (answersOfBlobs[k].Found)
                    fetched.emplace(blobs[k].Hex(), std::move(answersOfBlobs[k].Bytes));
        }
        // Kept in the local store, on threads.
        RunOnThreads(asked.size(), [&](size_t j) {
            const size_t i = asked[j];
            if (found[j] && RemoteUsable() &&
                AdoptRemote(*Files[i], keys[i], results[j].Bytes, *found[j], fetched)) {
                if (!shared[i])
                    WriteAhead(*Files[i], *found[j]);
                hits[i] = std::move(found[j]);
                remote[i] = true;
            }
        });
        CheckRemote();
    }
    for (size_t i = 0; i < Files.size(); ++i)
        if (answers[i] != TLocalAnswer::NotKeyed)
            CountLookup(hits[i] != nullptr, remote[i]);
    return hits;
}

bool TCompileCache::PrepareOutputs(const TCompilerFile& File, const TCacheHit& Hit,
                                   TPreparedHit& Prepared) {
    Prepared.Object = Hit.Object;
    Prepared.Assembler = Hit.Assembler;
    Prepared.HasObject = FindOutput(Hit.Manifest.Outputs, CacheOutputs::Object) != nullptr;
    Prepared.HasAssembler = FindOutput(Hit.Manifest.Outputs, CacheOutputs::Assembler) != nullptr;
    std::string storedBase;
    if (!DecodeShown(Hit.Manifest.Shown, storedBase, Prepared.Records) || Prepared.Records.empty())
        return false;
    // The names of the place the compile ran, as this place has them.
    const std::string base = storedBase.empty() ? "" : KeyBase(File);
    auto local = [&](const std::string& Text) { return ReplaceBase(Text, storedBase, base); };
    for (TWorkerRecord& record : Prepared.Records) {
        record.FileName = local(record.FileName);
        if (record.Kind == TRecordKind::Message || record.Kind == TRecordKind::Context)
            record.Text = local(record.Text);
    }
    if (Prepared.HasAssembler)
        Prepared.Assembler = local(Prepared.Assembler);
    if (!Prepared.HasObject)
        return true;
    // Today's stamps of the files, under their local names, as a compile
    // here writes them.
    auto dependency = [&](const std::string& Name, int32_t) {
        TDependencyChange change;
        if (Name.empty())
            return change;
        change.Name = local(Name);
        std::lock_guard<std::mutex> hold(FLock);
        change.Stamp = FSession.FileAccess().Date(*change.Name);
        return change;
    };
    auto header = [&](const std::string& Name) -> std::optional<std::string> {
        return local(Name);
    };
    std::string rewritten;
    if (!RewriteObject(Prepared.Object, dependency, header, rewritten))
        return false;
    Prepared.Object =
        rewritten + BuildOptionRecords(FSession.ExpectedOptionText(), int64_t(rewritten.size()));
    return true;
}

void TCompileCache::WriteOutputs(const TCompilerFile& File, TPreparedHit& Prepared) {
    Prepared.Written = true;
    if (Prepared.HasObject)
        Prepared.ObjectError =
            WriteOutputFile(FSession.OutputOnDisk(File.ObjName), Prepared.Object);
    if (!Prepared.ObjectError && Prepared.HasAssembler)
        Prepared.AssemblerError = WriteOutputFile(
            FSession.OutputOnDisk(ChangeFileExt(File.ObjName, ".asm")), Prepared.Assembler);
}

void TCompileCache::WriteAhead(const TCompilerFile& File, TCacheHit& Hit) {
    TTraceSpan span(FSession.FTrace, "cache hit written", File.FileName);
    auto prepared = std::make_shared<TPreparedHit>();
    if (Hit.WithPch || !PrepareOutputs(File, Hit, *prepared))
        return;
    // Only where no output is yet: a run that stops before the file's turn
    // deletes them again, and must not take what was there before.
    auto absent = [&](const std::string& Name) {
        return GetFileAttributesA(FSession.OutputOnDisk(Name).c_str()) == INVALID_FILE_ATTRIBUTES;
    };
    if (absent(File.ObjName) &&
        (!prepared->HasAssembler || absent(ChangeFileExt(File.ObjName, ".asm"))))
        WriteOutputs(File, *prepared);
    span.Arg("written", prepared->Written ? "yes" : "at its turn");
    Hit.Prepared = std::move(prepared);
}

void TCompileCache::TakeBackWrittenAhead(const TCompilerFile& File, const TCacheHit& Hit) {
    const TPreparedHit* prepared = Hit.Prepared.get();
    if (!prepared || !prepared->Written)
        return;
    if (prepared->HasObject && !prepared->ObjectError)
        DeleteFileA(FSession.OutputOnDisk(File.ObjName).c_str());
    if (prepared->HasAssembler && !prepared->ObjectError && !prepared->AssemblerError)
        DeleteFileA(FSession.OutputOnDisk(ChangeFileExt(File.ObjName, ".asm")).c_str());
}

bool TCompileCache::Replay(TCompilerFile& File, const TCacheHit& Hit, bool& Ok) {
    // Looked up before the run switched the precompiled header off.
    if (!Active() || Hit.WithPch != !FSession.FPchOptions->PchHeader.empty())
        return false;
    const auto start = std::chrono::steady_clock::now();
    TTraceSpan span(FSession.FTrace, "cache hit", File.FileName);
    // As the lookup wrote them ahead, else written here as the lookup
    // prepared them, or prepared here too.
    const bool ahead = Hit.Prepared && Hit.Prepared->Written;
    TPreparedHit here;
    if (Hit.Prepared && !ahead)
        here = *Hit.Prepared;
    else if (!Hit.Prepared && !PrepareOutputs(File, Hit, here))
        return false;
    const TPreparedHit& prepared = ahead ? *Hit.Prepared : here;
    // What the compile showed, then its outcome.
    const std::vector<TWorkerRecord>& records = prepared.Records;
    TFileOutcome outcome = records.back().Outcome;
    FSession.BeginReplay(File);
    if (FSession.FAborted) {
        Ok = false;
        return true;
    }
    if (FSession.FVerbose) {
        FSession.Out().WriteLine(File.FileName + ": from the compile cache");
        FSession.Out().Flush();
    }
    for (size_t i = 0; i + 1 < records.size(); ++i)
        ReplayRecord(FSession, records[i]);
    // A failure to write shows in its place, written ahead or not.
    if (!ahead)
        WriteOutputs(File, here);
    bool ok = true;
    if (prepared.HasObject) {
        if (prepared.ObjectError) {
            ReportCannotCreate(File.ObjName, prepared.ObjectError);
            ok = false;
        }
        FSession.FCounters.CacheBytesWritten += int64_t(prepared.Object.size());
    }
    if (ok && prepared.HasAssembler) {
        if (prepared.AssemblerError) {
            ReportCannotCreate(ChangeFileExt(File.ObjName, ".asm"), prepared.AssemblerError);
            ok = false;
        }
        FSession.FCounters.CacheBytesWritten += int64_t(prepared.Assembler.size());
    }
    const int64_t linesRead = outcome.Counters.LinesRead;
    outcome.Counters = TRunCounters();
    outcome.Counters.LinesRead = linesRead;
    outcome.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    FSession.TakeOutcome(File, outcome);
    Ok = ok && outcome.Ok;
    if (Ok) {
        FSession.AddObjectFile(File.ObjName);
        FSession.CountFinishedFile(File, true, linesRead);
    } else {
        DeleteFileA(FSession.OutputOnDisk(File.ObjName).c_str());
        FSession.FailFile(File, linesRead);
    }
    return true;
}

std::string TCompileCache::DamagedServerBlobs() const {
    std::string lines;
    if (FRemote)
        for (const TDigest& digest : FRemote->DamagedBlobs())
            lines += digest.Hex() + "\n";
    return lines;
}

void TCompileCache::TakeDamagedServerBlobs(const std::string& Lines) {
    if (!FRemote || Lines.empty())
        return;
    std::vector<TDigest> digests;
    TStringList lines;
    SplitString(lines, Lines, '\n');
    for (const std::string& line : lines) {
        TDigest digest;
        if (TDigest::FromHex(line, digest))
            digests.push_back(digest);
    }
    FRemote->TakeAsDamaged(digests);
}

bool TCompileCache::CompileAndKeep(TCompilerFile& File, bool PchFirst) {
    TDigest key;
    if (!Covers(File, PchFirst) || !FirstKey(File, key))
        return FSession.CompileSource(File, PchFirst);
    const int fatals = FSession.FFatalCount, errors = FSession.FErrorCount,
              warnings = FSession.FWarningCount;
    const int64_t linesRead = FSession.FCounters.LinesRead;
    TSessionEvents& events = FSession.Events();
    TKeepingEvents keeping(FSession);
    struct TRestore {
        TCompiler& Session;
        TSessionEvents& Events;
        ~TRestore() {
            Session.SetEvents(&Events);
            if (Session.FileAccess().Recording())
                Session.FileAccess().EndRecord();
        }
    } restore{FSession, events};
    FSession.SetEvents(&keeping);
    FSession.FileAccess().BeginRecord();
    const bool ok = FSession.CompileSource(File, false);
    const TCompileReads reads = FSession.FileAccess().EndRecord();
    FSession.SetEvents(&events);
    if (!ok || !keeping.Keepable() || FSession.FAborted || FSession.FErrorCount != errors ||
        FSession.FFatalCount != fatals || !Active())
        return ok;
    TWorkerRecord done;
    done.Kind = TRecordKind::Done;
    TFileOutcome& outcome = done.Outcome;
    outcome.Ok = true;
    outcome.Lines = FSession.FCurrentLines;
    outcome.Warnings = FSession.FWarningCount - warnings;
    outcome.Line = File.Line;
    outcome.Counters.LinesRead = FSession.FCounters.LinesRead - linesRead;
    keeping.Records().push_back(done);
    Keep(File, key, reads, EncodeShown(KeyBase(File), keeping.Records()));
    return ok;
}

void TCompileCache::AddOutput(const std::string& Role, const std::string& Bytes,
                              TManifest& Manifest, TLocalResult& Stored) {
    TOutputFile output;
    output.Path = Role;
    output.Blob.Digest = Sha256(Bytes);
    output.Blob.Size = int64_t(Bytes.size());
    Manifest.Outputs.push_back(output);
    Stored.Attach(output.Blob.Digest, Bytes);
}

void TCompileCache::Keep(const TCompilerFile& File, const TDigest& Key, const TCompileReads& Reads,
                         const std::string& Shown) {
    TTraceSpan span(FSession.FTrace, "cache store", File.FileName);
    const std::string base = KeyBase(File);
    TManifest manifest;
    bool seesPath = false;
    for (const TFileRead& read : Reads.Opened) {
        if (read.Source == TReadSource::Generated ||
            SameTextAnsi(read.Name, FSession.FPchOptions->PchFile))
            continue;
        const TFileFacts& facts = Facts(read);
        // A compile whose text changes from run to run is never kept.
        if (!facts.Exists || facts.Uses.DateOrTime)
            return;
        seesPath = seesPath || facts.Uses.FileName;
        manifest.Reads.push_back({KeyName(read.Name, base), facts.Digest});
    }
    for (const std::string& miss : Reads.Missed)
        manifest.Misses.push_back(KeyName(miss, base));
    if (seesPath)
        manifest.PathBase = base;

    // What the compile must have left, by its options rather than by dates
    // (a file server's clock may run behind): the object unless -S alone,
    // the assembler source with -S or -B. One that cannot be read keeps the
    // compile out of the store.
    // The object as its stream held it when it was closed, unless an
    // assembler made it (-B) or it went to the file in parts: then read back.
    std::string object, assembler;
    const bool assembled = WritesAssemblerSource(FSession.CompileCommand(File, false));
    if (!FSession.FAsmOnly) {
        if (!assembled && !Reads.ObjectName.empty() && SameTextAnsi(Reads.ObjectName, File.ObjName))
            object = Reads.ObjectBytes;
        else if (!ReadFileBytes(FSession.OutputOnDisk(File.ObjName), object))
            return;
        object = WithoutOptionRecords(object);
    }
    if (assembled &&
        !ReadFileBytes(FSession.OutputOnDisk(ChangeFileExt(File.ObjName, ".asm")), assembler))
        return;
    TLocalResult stored;
    if (!FSession.FAsmOnly)
        AddOutput(CacheOutputs::Object, object, manifest, stored);
    if (!assembler.empty())
        AddOutput(CacheOutputs::Assembler, assembler, manifest, stored);
    manifest.Shown = Shown;
    if (RemoteUsable() && !FRemoteReadOnly)
        QueueUpload(Key, manifest, object, assembler);

    // The newest manifest first, the earlier ones of the key behind it, in
    // the result itself; its files name every blob they need, so that a
    // server that checks results finds them.
    std::vector<TManifest> manifests;
    std::string value;
    TLocalResult earlier;
    TActionResult entry;
    if (!FStore->GetResult(Key, value) || !DecodeLocalResult(value, earlier) ||
        !DecodeActionResult(earlier.ActionResult, entry) ||
        !DecodeManifests(entry.StdoutRaw, manifests))
        manifests.clear();
    manifests = WithManifest(std::move(manifests), std::move(manifest));
    entry = TActionResult();
    for (const TManifest& kept : manifests)
        for (const TOutputFile& output : kept.Outputs) {
            entry.OutputFiles.push_back(output);
            if (const std::string* blob = earlier.Blob(output.Blob.Digest))
                stored.Attach(output.Blob.Digest, *blob);
        }
    entry.StdoutRaw = EncodeManifests(manifests);
    stored.ActionResult = EncodeActionResult(entry);
    if (!FStore->PutResult(Key, EncodeLocalResult(stored))) {
        WarnIfFailed();
        return;
    }
    ++FSession.FCounters.CacheStored;
}

void TCompileCache::QueueUpload(const TDigest& Key, const TManifest& Manifest,
                                const std::string& Object, const std::string& Assembler) {
    // The server gets this compile's manifest alone: the blobs of the local
    // store's older ones may be gone.
    THttpUpload upload;
    upload.Key = Key;
    TActionResult result;
    result.OutputFiles = Manifest.Outputs;
    result.StdoutRaw = EncodeManifests({Manifest});
    upload.Result = EncodeActionResult(result);
    for (const TOutputFile& output : Manifest.Outputs)
        upload.Blobs.emplace_back(output.Blob.Digest,
                                  output.Path == CacheOutputs::Object ? Object : Assembler);
    FRemote->QueueUpload(std::move(upload));
    CheckRemote();
    CountRemoteBytes();
}

TCacheSettings CacheSettingsOfRun(const TCacheOptions& Options) {
    TCacheVariables variables;
    variables.Folder = EnvironmentText("FERRULECC_CACHE");
    variables.Base = EnvironmentText("FERRULECC_CACHE_BASE");
    variables.Limit = EnvironmentText("FERRULECC_CACHE_SIZE");
    variables.Remote = EnvironmentText("FERRULECC_CACHE_REMOTE");
    variables.RemoteReadOnly = EnvironmentText("FERRULECC_CACHE_REMOTE_READONLY");
    variables.RemoteHeader = EnvironmentText("FERRULECC_CACHE_REMOTE_HEADER");
    variables.RemoteTimeout = EnvironmentText("FERRULECC_CACHE_REMOTE_TIMEOUT");
    return SettleCacheSettings(Options, variables);
}

TCompileCache* TCompiler::Cache() const {
    return FCache && FCache->Active() ? FCache.get() : nullptr;
}

void TCompiler::OpenCache(bool Quietly) {
    const TCacheSettings settings = CacheSettingsOfRun(FCacheOptions);
    if (!Quietly)
        for (const std::string& warning : settings.Warnings) {
            Err().WriteLine(warning);
            Err().Flush();
        }
    FCache = std::make_unique<TCompileCache>(*this);
    if (Quietly)
        FCache->SetQuiet();
    FCache->Open(settings);
}

bool RunCacheCommands(TCompiler& Session) {
    const TCacheSettings settings = CacheSettingsOfRun(Session.FCacheOptions);
    const TCacheOptions& options = Session.FCacheOptions;
    const std::string folder = ExpandOptionalPath(
        Session.FCurrentDir, settings.DefaultFolder ? DefaultCacheFolder() : settings.Folder);
    TTextSink& out = Session.Out();
    auto fail = [&](const std::string& Why) {
        Session.Err().WriteLine("Error E0000: Compile cache " + folder + ": " + Why);
        Session.Err().Flush();
        return false;
    };
    if (settings.Folder.empty() && !settings.DefaultFolder)
        return fail("no cache is in use (-cache-)");
    TLocalStore store;
    std::string why;
    if (!store.Open(folder, settings.Limit, why))
        return fail(why);
    if (options.Clear && !store.Clear(why))
        return fail(why);
    if (options.Zero && !store.ZeroStats(why))
        return fail(why);
    if (options.Stats) {
        const TCacheStats stats = store.Stats();
        out.WriteLine("Compile cache " + folder);
        out.WriteLine("  Entries       " + std::to_string(stats.Entries));
        out.WriteLine("  Bytes         " + std::to_string(stats.Bytes));
        out.WriteLine("  Limit         " + std::to_string(stats.Limit));
        out.WriteLine("  Hits          " + std::to_string(stats.Hits));
        out.WriteLine("  Misses        " + std::to_string(stats.Misses));
    }
    if (options.Clear)
        out.WriteLine("Compile cache " + folder + " emptied");
    if (options.Zero)
        out.WriteLine("Compile cache " + folder + ": figures zeroed");
    out.Flush();
    return true;
}
