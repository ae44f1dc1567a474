#include "CallbackSession.h"

using namespace ferrule::test;

namespace {

class PchFileHooks : public CallbackTest {
protected:
    void SetUp() override {
        Scratch.Write("all.h.pch", "precompiled");
        Scratch.Write("other.h", "x");
        Session.FPchOptions->PchFile = Path("all.h.pch");
        Session.FSharedPchActive = true;
    }
    void TearDown() override {
        if (Session.FSharedPchHandle && Session.FSharedPchHandle != INVALID_HANDLE_VALUE)
            CloseHandle(Session.FSharedPchHandle);
        Session.FSharedPchHandle = nullptr;
        Session.FSharedPchActive = false;
    }

    // The back end's exclusive read open.
    HANDLE OpenExclusive(const std::string& Relative, DWORD Access = GENERIC_READ) {
        return HookedCreateFile(Path(Relative).c_str(), Access, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Succeeds only if an earlier open that is still held allows sharing, which shows whether the
    // hook changed the share mode.
    bool CanOpenAgain(const std::string& Relative) {
        HANDLE h =
            CreateFileA(Path(Relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        return true;
    }
};

TEST_F(PchFileHooks, HeaderFileIsOpenedOnceAndRewound) {
    HANDLE first = OpenExclusive("all.h.pch");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Session.FSharedPchHandle, first);
    char buffer[4];
    DWORD got = 0;
    ReadFile(first, buffer, sizeof buffer, &got, nullptr);
    EXPECT_TRUE(HookedCloseHandle(first));

    HANDLE second = OpenExclusive("all.h.pch");
    EXPECT_EQ(second, first);
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(second, zero, &position, FILE_CURRENT);
    EXPECT_EQ(position.QuadPart, 0);
    EXPECT_TRUE(ReadFile(second, buffer, sizeof buffer, &got, nullptr)) << "still open";
    EXPECT_EQ(std::string(buffer, got), "prec");
    EXPECT_TRUE(CanOpenAgain("all.h.pch")) << "opened shared";
    EXPECT_EQ(Session.FCounters.PchFileOpens, 1);
    EXPECT_EQ(Session.FCounters.PchFileReuses, 1);
}

TEST_F(PchFileHooks, ExclusiveReadOpensBecomeSharedWhileAHeaderIsUsed) {
    HANDLE other = OpenExclusive("other.h");
    EXPECT_TRUE(CanOpenAgain("other.h"));
    EXPECT_TRUE(HookedCloseHandle(other));
    EXPECT_FALSE(CloseHandle(other)) << "a file other than the header is really closed";
    EXPECT_EQ(Session.FSharedPchHandle, nullptr);
    EXPECT_EQ(Session.FCounters.PchFileOpens, 0);
}

TEST_F(PchFileHooks, OpensAreUnchangedWithoutAHeaderInUse) {
    Session.FSharedPchActive = false;
    HANDLE pch = OpenExclusive("all.h.pch");
    EXPECT_FALSE(CanOpenAgain("all.h.pch"));
    EXPECT_EQ(Session.FSharedPchHandle, nullptr);
    EXPECT_TRUE(HookedCloseHandle(pch));
    EXPECT_TRUE(CanOpenAgain("all.h.pch"));
}

TEST_F(PchFileHooks, WriteOnlyAndSharedOpensAreUnchanged) {
    HANDLE writer = OpenExclusive("other.h", GENERIC_WRITE);
    EXPECT_FALSE(CanOpenAgain("other.h"));
    CloseHandle(writer);
    HANDLE shared = HookedCreateFile(Path("all.h.pch").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(shared, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Session.FSharedPchHandle, nullptr);
    CloseHandle(shared);
}

TEST_F(PchFileHooks, AFailedFirstOpenIsKept) {
    Scratch.Remove("all.h.pch");
    EXPECT_EQ(OpenExclusive("all.h.pch"), INVALID_HANDLE_VALUE);
    Scratch.Write("all.h.pch", "late");
    // The file exists by now, but the failed handle was stored and is returned again without
    // another try.
    EXPECT_EQ(OpenExclusive("all.h.pch"), INVALID_HANDLE_VALUE);
}

} // namespace
