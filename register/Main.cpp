// ferrulereg: registers or removes the IDE plug-in modules beside it.
// A GUI-subsystem program without a window: silent on success, a message box
// for the help and for a failed write.
#include "ProcessEnvironment.h"
#include "Registration.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return ferrulereg::RunTool(arguments, ferrulereg::ProcessEnvironment());
}
