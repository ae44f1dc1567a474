// The compile cache's pure parts: manifests as bytes, names relative to a
// base folder, what a text uses, and the settings from options and variables.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/CacheManifest.h"
#include "cache/CacheNames.h"
#include "cache/CacheSettings.h"
#include "cache/SourceScan.h"

namespace {

TDigest DigestOf(uint8_t Fill) {
    TDigest digest;
    digest.Bytes.fill(Fill);
    return digest;
}

TManifest SampleManifest(uint8_t Fill) {
    TManifest manifest;
    manifest.Reads = {{"<base>\\src\\a.cpp", DigestOf(Fill)}, {"C:\\inc\\b.h", DigestOf(7)}};
    manifest.Misses = {"<base>\\inc\\b.h"};
    manifest.PathBase = Fill == 3 ? "C:\\co" : "";
    TOutputFile object;
    object.Path = "object";
    object.Blob.Digest = DigestOf(9);
    object.Blob.Size = 1234;
    manifest.Outputs = {object};
    manifest.Shown = std::string("shown\0records", 14);
    return manifest;
}

bool SameManifest(const TManifest& A, const TManifest& B) {
    if (A.Reads.size() != B.Reads.size() || A.Outputs.size() != B.Outputs.size())
        return false;
    for (size_t i = 0; i < A.Reads.size(); ++i)
        if (A.Reads[i].Name != B.Reads[i].Name || A.Reads[i].Digest != B.Reads[i].Digest)
            return false;
    for (size_t i = 0; i < A.Outputs.size(); ++i)
        if (A.Outputs[i].Path != B.Outputs[i].Path ||
            A.Outputs[i].Blob.Digest != B.Outputs[i].Blob.Digest ||
            A.Outputs[i].Blob.Size != B.Outputs[i].Blob.Size)
            return false;
    return A.Misses == B.Misses && A.PathBase == B.PathBase && A.Shown == B.Shown;
}

TEST(CacheManifests, RoundTripKeepsEveryField) {
    const std::vector<TManifest> list = {SampleManifest(1), SampleManifest(3), TManifest()};
    std::vector<TManifest> back;
    ASSERT_TRUE(DecodeManifests(EncodeManifests(list), back));
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_TRUE(SameManifest(back[i], list[i])) << i;
}

TEST(CacheManifests, EveryCutAndAnAddedByteAreRejected) {
    const std::string bytes = EncodeManifests({SampleManifest(1), SampleManifest(2)});
    std::vector<TManifest> back;
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(DecodeManifests(bytes.substr(0, size), back)) << size;
    EXPECT_FALSE(DecodeManifests(bytes + "x", back));
    std::string wrongMagic = bytes;
    wrongMagic[0] ^= 1;
    EXPECT_FALSE(DecodeManifests(wrongMagic, back));
}

TEST(CacheManifests, AHugeCountFailsWithoutReadingPastTheEnd) {
    std::string bytes = EncodeManifests({SampleManifest(1)});
    // The count of reads of the first manifest.
    bytes[8] = '\xFF';
    bytes[9] = '\xFF';
    bytes[10] = '\x0F';
    std::vector<TManifest> back;
    EXPECT_FALSE(DecodeManifests(bytes, back));
}

TEST(CacheManifests, TheNewestComesFirstAndTheSameCompileOnce) {
    std::vector<TManifest> list;
    for (uint8_t i = 1; i <= MaxManifests + 2; ++i)
        list = WithManifest(std::move(list), SampleManifest(i));
    ASSERT_EQ(list.size(), MaxManifests);
    EXPECT_EQ(list.front().Reads[0].Digest, DigestOf(MaxManifests + 2));
    // The same reads again replace the older manifest of that compile.
    TManifest again = SampleManifest(MaxManifests + 1);
    again.Outputs[0].Blob.Size = 1;
    list = WithManifest(std::move(list), again);
    ASSERT_EQ(list.size(), MaxManifests);
    EXPECT_EQ(list[0].Outputs[0].Blob.Size, 1);
    EXPECT_EQ(list[1].Reads[0].Digest, DigestOf(MaxManifests + 2));
}

TEST(CacheNames, BelowTheBaseIsRelativeToIt) {
    struct TCase {
        const char* Name;
        const char* Base;
        const char* Key;
    } cases[] = {
        {"C:\\work\\co1\\src\\a.cpp", "C:\\work\\co1", "<base>\\src\\a.cpp"},
        {"c:\\WORK\\co1\\a.h", "C:\\work\\co1", "<base>\\a.h"},
        {"C:\\work\\co1", "C:\\work\\co1", "<base>"},
        // Another folder that only begins alike.
        {"C:\\work\\co10\\a.h", "C:\\work\\co1", "C:\\work\\co10\\a.h"},
        {"a.h", "C:\\work\\co1", "a.h"},
        {"C:\\work\\co1\\a.h", "", "C:\\work\\co1\\a.h"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(KeyName(c.Name, c.Base), c.Key) << c.Name;
        const std::string local = LocalName(KeyName(c.Name, c.Base), "D:\\co2");
        if (std::string(c.Key).rfind("<base>", 0) == 0)
            EXPECT_EQ(local, "D:\\co2" + std::string(c.Key).substr(6));
        else
            EXPECT_EQ(local, c.Name);
    }
}

TEST(CacheNames, OptionTextAndShownTextGetTheOtherPlace) {
    const std::string options = "-I\"C:\\co1\\inc\";C:\\co10\\x -oC:\\co1\\a.obj -DP=C:\\co1";
    EXPECT_EQ(KeyText(options, "C:\\co1"),
              "-I\"<base>\\inc\";C:\\co10\\x -o<base>\\a.obj -DP=<base>");
    EXPECT_EQ(ReplaceBase(options, "c:\\CO1", "D:\\b"),
              "-I\"D:\\b\\inc\";C:\\co10\\x -oD:\\b\\a.obj -DP=D:\\b");
    EXPECT_EQ(ReplaceBase(options, "", "D:\\b"), options);
}

TEST(CacheNames, ABaseSpelledInOneWayOnly) {
    EXPECT_TRUE(SpelledAsBase("-IC:\\Co\\inc -oC:\\Co\\a.obj C:\\Code", "C:\\Co"));
    EXPECT_FALSE(SpelledAsBase("-IC:\\Co\\inc -oc:\\co\\a.obj", "C:\\Co"));
    EXPECT_TRUE(SpelledAsBase("anything", ""));
}

TEST(SourceScan, WholeIdentifiersOnly) {
    struct TCase {
        const char* Text;
        bool DateOrTime;
        bool FileName;
    } cases[] = {
        {"const char* d = __DATE__;", true, false},
        {"x(__TIME__)", true, false},
        {"__TIMESTAMP__", true, false},
        {"f(__FILE__, __LINE__)", false, true},
        {"__FILE__X __DATE__2 X__TIME__ _x__FILE__", false, false},
        {"int __date__ = 0; __FILE", false, false},
        {"", false, false},
        {"__DATE__ __FILE__", true, true},
    };
    for (const TCase& c : cases) {
        const TTextUses uses = ScanTextUses(c.Text, std::strlen(c.Text));
        EXPECT_EQ(uses.DateOrTime, c.DateOrTime) << c.Text;
        EXPECT_EQ(uses.FileName, c.FileName) << c.Text;
    }
}

TEST(CacheSettings, SizesWithUnits) {
    struct TCase {
        const char* Text;
        bool Ok;
        int64_t Bytes;
    } cases[] = {
        {"100", true, 100},
        {"64K", true, 64 << 10},
        {"3m", true, 3 << 20},
        {"5G", true, int64_t(5) << 30},
        {"0", false, 0},
        {"", false, 0},
        {"G", false, 0},
        {"5T", false, 0},
        {"5GB", false, 0},
        {"-5", false, 0},
        {"9999999999999999999", false, 0},
        {"8589934592G", false, 0},
    };
    for (const TCase& c : cases) {
        int64_t bytes = -1;
        EXPECT_EQ(ParseCacheSize(c.Text, bytes), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(bytes, c.Bytes) << c.Text;
        }
    }
}

TCacheVariables Variables(const char* Folder, const char* Base = "", const char* Limit = "") {
    TCacheVariables variables;
    variables.Folder = Folder;
    variables.Base = Base;
    variables.Limit = Limit;
    return variables;
}

TEST(CacheSettings, AnOptionWinsOverItsVariable) {
    TCacheOptions none;
    const TCacheVariables variables = Variables("C:\\cache\\", "C:\\base\\", "1M");
    TCacheSettings settings = SettleCacheSettings(none, variables);
    EXPECT_EQ(settings.Folder, "C:\\cache");
    EXPECT_EQ(settings.Base, "C:\\base");
    EXPECT_EQ(settings.Limit, 1 << 20);

    TCacheOptions off;
    off.FolderGiven = off.Off = true;
    EXPECT_TRUE(SettleCacheSettings(off, variables).Folder.empty());
    EXPECT_FALSE(SettleCacheSettings(off, variables).DefaultFolder);

    TCacheOptions given;
    given.FolderGiven = true;
    given.Folder = "D:\\c";
    given.LimitGiven = true;
    given.Limit = 7;
    settings = SettleCacheSettings(given, variables);
    EXPECT_EQ(settings.Folder, "D:\\c");
    EXPECT_EQ(settings.Limit, 7);

    EXPECT_TRUE(SettleCacheSettings(none, Variables("1")).DefaultFolder);
    EXPECT_TRUE(SettleCacheSettings(none, Variables("0")).Folder.empty());
    EXPECT_FALSE(SettleCacheSettings(none, Variables("0")).DefaultFolder);
    // Nothing set: no cache.
    settings = SettleCacheSettings(none, Variables(""));
    EXPECT_TRUE(settings.Folder.empty());
    EXPECT_FALSE(settings.DefaultFolder);
}

TEST(CacheSettings, ABadSizeVariableWarnsAndKeepsTheDefault) {
    const TCacheSettings settings =
        SettleCacheSettings(TCacheOptions(), Variables("C:\\c", "", "lots"));
    EXPECT_EQ(settings.Limit, DefaultCacheLimit);
    ASSERT_EQ(settings.Warnings.size(), 1u);
    EXPECT_NE(settings.Warnings[0].find("FERRULECC_CACHE_SIZE"), std::string::npos);
}

TEST(CacheSettings, CommandsUseTheDefaultStoreWhenNoneIsNamed) {
    TCacheOptions stats;
    stats.Stats = true;
    EXPECT_TRUE(SettleCacheSettings(stats, Variables("")).DefaultFolder);
    EXPECT_EQ(SettleCacheSettings(stats, Variables("C:\\c")).Folder, "C:\\c");
}

TEST(CacheSettings, AServerAloneUsesTheDefaultStoreAndNoCacheIsNoServer) {
    TCacheVariables variables = Variables("");
    variables.Remote = "http://user:secret@cache.example:8080/builds";
    TCacheSettings settings = SettleCacheSettings(TCacheOptions(), variables);
    EXPECT_EQ(settings.Remote, variables.Remote);
    EXPECT_TRUE(settings.DefaultFolder);
    EXPECT_FALSE(settings.RemoteReadOnly);

    TCacheOptions off;
    off.FolderGiven = off.Off = true;
    EXPECT_TRUE(SettleCacheSettings(off, variables).Remote.empty());
    variables.Folder = "0";
    EXPECT_TRUE(SettleCacheSettings(TCacheOptions(), variables).Remote.empty());

    TCacheOptions given;
    given.RemoteGiven = true;
    given.Remote = "https://other.example";
    given.RemoteReadOnly = true;
    variables.Folder = "C:\\c";
    settings = SettleCacheSettings(given, variables);
    EXPECT_EQ(settings.Remote, "https://other.example");
    EXPECT_TRUE(settings.RemoteReadOnly);
    EXPECT_EQ(settings.Folder, "C:\\c");
}

TEST(CacheSettings, BadServerVariablesWarnWithoutTheSecret) {
    TCacheVariables variables = Variables("C:\\c");
    variables.Remote = "ftp://user:hunter2@host/";
    variables.RemoteTimeout = "soon";
    variables.RemoteReadOnly = "1";
    const TCacheSettings settings = SettleCacheSettings(TCacheOptions(), variables);
    EXPECT_TRUE(settings.Remote.empty());
    EXPECT_EQ(settings.RemoteTimeout, DefaultRemoteTimeout);
    EXPECT_TRUE(settings.RemoteReadOnly);
    ASSERT_EQ(settings.Warnings.size(), 2u);
    EXPECT_NE(settings.Warnings[0].find("FERRULECC_CACHE_REMOTE"), std::string::npos);
    for (const std::string& warning : settings.Warnings)
        EXPECT_EQ(warning.find("hunter2"), std::string::npos) << warning;
    int seconds = 0;
    EXPECT_TRUE(ParseRemoteTimeout("30", seconds));
    EXPECT_EQ(seconds, 30);
    EXPECT_FALSE(ParseRemoteTimeout("0", seconds));
    EXPECT_FALSE(ParseRemoteTimeout("-1", seconds));
}

} // namespace
