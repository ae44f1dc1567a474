// Stands in for the stand-alone compiler where a test needs to see the
// arguments it was started with: prints them as one line.
#include <windows.h>

#include <cstdio>

int main() {
    const char* line = GetCommandLineA();
    // Past the program name: quoted, or up to the first blank.
    if (*line == '"') {
        ++line;
        while (*line && *line != '"')
            ++line;
        if (*line)
            ++line;
    } else
        while (*line && *line != ' ' && *line != '\t')
            ++line;
    while (*line == ' ' || *line == '\t')
        ++line;
    std::printf("arguments: [%s]\n", line);
    return 7;
}
