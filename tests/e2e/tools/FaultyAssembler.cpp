// Takes tasm32.exe's place where a test needs something to happen between
// two sources of a run, or an assembler that dies while it writes. The
// action comes from FAULTY_ASSEMBLER:
//   die             writes the start of the object, then ends as if killed
//   delete=<file>   deletes the file, then assembles
//   rewrite=<file>  gives the file new content, then assembles
//   backdate=<file> sets the file's last write an hour back, as a file server
//                   whose clock runs behind would stamp it, then assembles
//   echo            prints its arguments on standard output and standard
//                   error, then assembles
//   fail=<source>   on that source (as named on its command line) prints an
//                   error and exits with 1; assembles every other source
//   probe=<handle>  writes "inherited" to the handle of that number, which
//                   reaches whoever holds the pipe behind it only when this
//                   process inherited that pipe, then assembles
// With FAULTY_ASSEMBLER_ONCE=<marker>, the action happens only while the
// marker file does not exist (and creates it). Assembling is done by
// tasm32real.exe beside this program, with the same arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* Name) {
    char value[1024];
    DWORD length = GetEnvironmentVariableA(Name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The command line behind the program name.
const char* Arguments() {
    const char* line = GetCommandLineA();
    if (*line == '"') {
        for (++line; *line && *line != '"'; ++line) {
        }
        if (*line)
            ++line;
    } else {
        while (*line && *line != ' ')
            ++line;
    }
    while (*line == ' ')
        ++line;
    return line;
}

// The quoted name at the start or at the end of the command line ("a.asm",
// "a.obj"); Fallback when there is none.
std::string QuotedName(bool Last, const char* Fallback) {
    std::string arguments = Arguments();
    size_t start = std::string::npos, end = std::string::npos;
    if (Last) {
        end = arguments.rfind('"');
        start = end == std::string::npos || end == 0 ? std::string::npos
                                                     : arguments.rfind('"', end - 1);
    } else if (!arguments.empty() && arguments[0] == '"') {
        start = 0;
        end = arguments.find('"', 1);
    }
    return start == std::string::npos || end == std::string::npos
               ? Fallback
               : arguments.substr(start + 1, end - start - 1);
}

std::string ObjectName() {
    return QuotedName(true, "out.obj");
}

bool WriteBytes(const std::string& Name, const std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    WriteFile(file, Bytes.data(), DWORD(Bytes.size()), &done, nullptr);
    CloseHandle(file);
    return done == Bytes.size();
}

DWORD Assemble() {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, length);
    dir.resize(dir.rfind('\\') + 1);
    std::string command = "\"" + dir + "tasm32real.exe\" " + Arguments();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 99;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

} // namespace

int main() {
    const std::string action = Environment("FAULTY_ASSEMBLER");
    const std::string marker = Environment("FAULTY_ASSEMBLER_ONCE");
    bool act = true;
    if (!marker.empty()) {
        act = GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (act)
            WriteBytes(marker, "");
    }
    if (act && action == "die") {
        // A THEADR record cut inside its name: what a killed assembler leaves.
        WriteBytes(ObjectName(), std::string("\x80\x08\x00\x06"
                                             "a.as",
                                             8));
        std::fflush(nullptr);
        TerminateProcess(GetCurrentProcess(), 0xC000013A);
    }
    if (act && action.rfind("delete=", 0) == 0)
        DeleteFileA(action.substr(7).c_str());
    if (act && action.rfind("rewrite=", 0) == 0)
        WriteBytes(action.substr(8), "int changed(void) { return 9; }\n");
    if (act && action.rfind("backdate=", 0) == 0) {
        HANDLE file =
            CreateFileA(action.substr(9).c_str(), FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
        time.QuadPart -= 36000000000ull; // an hour in 100 ns units
        const FILETIME earlier{time.LowPart, time.HighPart};
        SetFileTime(file, nullptr, nullptr, &earlier);
        CloseHandle(file);
    }
    if (act && action == "echo") {
        std::printf("assembling: [%s]\n", Arguments());
        std::fprintf(stderr, "assembler note: [%s]\n", Arguments());
        std::fflush(nullptr);
    }
    if (act && action.rfind("probe=", 0) == 0) {
        HANDLE probed = reinterpret_cast<HANDLE>(
            static_cast<uintptr_t>(std::strtoul(action.c_str() + 6, nullptr, 10)));
        DWORD written = 0;
        WriteFile(probed, "inherited", 9, &written, nullptr);
    }
    if (act && action.rfind("fail=", 0) == 0) {
        const std::string source = QuotedName(false, "");
        if (source == action.substr(5)) {
            std::printf("**Error** %s(1) Refused by the test\n", source.c_str());
            return 1;
        }
    }
    return int(Assemble());
}
