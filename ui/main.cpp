// orrisvanthel: the converter window.

#include <cstdio>
#include <cstring>

#include "ui/converter_app.h"

// Answers --help, -h and --version on standard output and returns 0 before the application object
// exists. Otherwise that object gets the whole command line, and what InitInstance returns becomes
// the exit code.
int main(int argc, char** argv)
{
    // The first match wins: "--version --help" prints the version, and a help flag after file
    // names still opens no window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: orrisvanthel [--preset NAME] [FILE...]\n"
                        "Opens the converter window with the files in its list, and the preset NAME chosen.\n"
                        "When the window is open already, the files go into its list instead.\n"
                        "Settings are kept in Orrisvanthel.ini in the working directory when there is one\n"
                        "there, else in $XDG_CONFIG_HOME/orrisvanthel/Orrisvanthel.ini\n"
                        "(~/.config/orrisvanthel/Orrisvanthel.ini when XDG_CONFIG_HOME is unset).\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orrisvanthel %s\n", ORRISVANTHEL_VERSION);
            return 0;
        }
    }
    CConverterApp app(argc, argv);
    return app.InitInstance();
}
