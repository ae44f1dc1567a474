// The servers a test of the remote cache talks to: the test bed's nginx
// (tests/cache/CacheServer.sh, started by CTest's fixture cache_server), and
// a TCP server of a test's own for the faults nginx does not make. A program
// that includes this links ws2_32.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace ferrule::test {

inline std::string ReadFileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string FirstLine(const std::string& Text) {
    return Text.substr(0, Text.find('\n'));
}

// The nginx the test bed started: its port, the folder of its stored files,
// the password of its user "ferrule" under /auth/.
struct TCacheServer {
    std::string Folder = WindowsPath(FERRULE_CACHE_SERVER);
    std::string Port = FirstLine(ReadFileBytes(Folder + "\\port"));
    std::string Password = FirstLine(ReadFileBytes(Folder + "\\password"));
    // The same server over TLS, with a certificate nobody trusts.
    std::string TlsPort = FirstLine(ReadFileBytes(Folder + "\\tls-port"));

    bool Running() const { return !Port.empty(); }

    // The base URL of a location of its own for each test, so that runs
    // and tests do not see each other's entries.
    std::string Url(const std::string& Location = "") const {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test->name();
        for (char& c : name)
            c = c == '/' ? '-' : c;
        return "http://127.0.0.1:" + Port + Location + "/" + name + "-" +
               std::to_string(GetTickCount());
    }
    // The file nginx keeps for a request path ("/base/ac/<hex>"), or the
    // folder of a base path.
    std::string StoredFile(const std::string& RequestPath) const {
        std::string path = Folder + "\\root" + RequestPath;
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        return path;
    }
    // The access log's lines (method, path, status, connection, request
    // number on it) for requests below the base path BasePath. nginx logs a
    // request after its answer has gone, so the lines of the last requests
    // may come a moment after their answers: this waits, up to 10 s, for
    // Expected lines.
    std::vector<std::string> Log(const std::string& BasePath, size_t Expected) const {
        std::vector<std::string> lines;
        for (int waited = 0;; waited += 20) {
            lines.clear();
            for (const std::string& line : Lines(ReadFileBytes(Folder + "\\access.log"))) {
                if (line.find(" " + BasePath + "/") != std::string::npos)
                    lines.push_back(line);
            }
            if (lines.size() >= Expected || waited >= 10000)
                return lines;
            Sleep(20);
        }
    }
};

// A TCP server on 127.0.0.1 that reads each request's head and answers with
// Answer, then closes; with no Answer it never answers and keeps the
// connection open. With StopAt, the first request whose head starts with it
// gets no answer, and the server stops: that connection, every other one
// and the listener are closed, so that new connections are refused.
class TFakeServer {
public:
    explicit TFakeServer(std::string Answer = "", std::string StopAt = "")
        : FAnswer(std::move(Answer)), FStopAt(std::move(StopAt)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
        FPort = ntohs(address.sin_port);
        listen(FListener, 16);
        FThread = std::thread([this] { Serve(); });
    }
    ~TFakeServer() {
        FStop = true;
        FThread.join();
        CloseAll();
        WSACleanup();
    }
    TFakeServer(const TFakeServer&) = delete;
    TFakeServer& operator=(const TFakeServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    int Port() const { return FPort; }
    int Connections() const { return FConnections; }
    bool Stopped() const { return FStopped; }
    std::string Requests() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests;
    }

    // A port nothing listens on: taken from the system and given back.
    static int ClosedPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        closesocket(s);
        WSACleanup();
        return ntohs(address.sin_port);
    }

private:
    void Serve() {
        while (!FStop && !FStopped) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(FListener, &ready);
            timeval wait{0, 50000};
            if (select(0, &ready, nullptr, nullptr, &wait) != 1)
                continue;
            SOCKET client = accept(FListener, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                continue;
            ++FConnections;
            std::string head;
            char buffer[4096];
            int got;
            while (head.find("\r\n\r\n") == std::string::npos &&
                   (got = recv(client, buffer, sizeof buffer, 0)) > 0)
                head.append(buffer, got);
            {
                std::lock_guard<std::mutex> lock(FLock);
                FRequests += head;
            }
            if (!FStopAt.empty() && head.rfind(FStopAt, 0) == 0) {
                closesocket(client);
                CloseAll();
                FStopped = true;
                continue;
            }
            if (FAnswer.empty()) {
                FOpen.push_back(client);
                continue;
            }
            send(client, FAnswer.data(), static_cast<int>(FAnswer.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    void CloseAll() {
        for (SOCKET s : FOpen)
            closesocket(s);
        FOpen.clear();
        if (FListener != INVALID_SOCKET)
            closesocket(FListener);
        FListener = INVALID_SOCKET;
    }

    std::string FAnswer;
    std::string FStopAt;
    SOCKET FListener = INVALID_SOCKET;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FStopped{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FLock;
    std::string FRequests;
    std::vector<SOCKET> FOpen;
    std::thread FThread;
};

} // namespace ferrule::test
