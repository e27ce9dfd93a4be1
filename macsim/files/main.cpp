// macsim-files: the stand-in for the Mac's tools that a bootable-image build runs by the hundred
// or that only touch files (ditto, chown, chgrp, kextcache), without the toolkit and linked
// statically so that it starts fast.
// It logs each command line to $NORQUIL_ROOT/.macsim/calls.log exactly as macsim does, and acts
// like macsim's applets of the same names (they are the same functions).
//   macsim-files TOOL [ARGUMENT...]

#include "macsim/files/FileTools.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string name = argc > 0 ? argv[0] : "";
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (name == "macsim-files" || name == "macsim") {
        if (arguments.empty()) {
            std::fputs("usage: macsim-files TOOL [ARGUMENT...]\n", stderr);
            return 64;
        }
        name = arguments.front();
        arguments.erase(arguments.begin());
    }
    std::string line = name;
    for (const std::string &a : arguments)
        line += ' ' + a;
    macsim::files::logLine(line);
    if (name == "ditto")
        return macsim::files::ditto(arguments);
    if (name == "chown")
        return macsim::files::chown(arguments);
    if (name == "chgrp")
        return macsim::files::chgrp(arguments);
    if (name == "kextcache")
        return macsim::files::kextcache(arguments);
    std::fprintf(stderr, "macsim: %s: no such tool\n", name.c_str());
    return 127;
}
