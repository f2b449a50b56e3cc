#include <iostream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "gui/GuiApplication.h"
#include "hw/System.h"

int main(int argc, char* argv[])
{
    // Console output is seen as it is written, also through a pipe.
    std::cout << std::unitbuf;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ApplicationOptions options;
    options.runGui = [argc, argv] {
        return RunGuiApplication(*SystemHolder::Get().GetSystem(), argc, argv, std::cerr);
    };
    return RunApplication(args, std::cout, std::cerr, options);
}
