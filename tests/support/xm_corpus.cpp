// Writes the builder's modules into a folder: `xm_corpus render DIR` the render corpus (for the
// Windows stage), `xm_corpus seeds DIR` the fuzz seeds, `xm_corpus all DIR` both, `xm_corpus web
// DIR` the web package's modules.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/corpus.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "render") != 0 && std::strcmp(argv[1], "seeds") != 0 &&
                      std::strcmp(argv[1], "all") != 0 && std::strcmp(argv[1], "web") != 0)) {
        std::fprintf(stderr, "usage: xm_corpus render|seeds|all|web DIRECTORY\n");
        return 2;
    }
    std::vector<NamedModule> modules;
    if (std::strcmp(argv[1], "web") == 0)
        modules = webModules();
    else if (std::strcmp(argv[1], "seeds") != 0)
        modules = renderCorpus();
    if (std::strcmp(argv[1], "render") != 0 && std::strcmp(argv[1], "web") != 0)
        for (NamedModule& m : fuzzSeedModules())
            modules.push_back(std::move(m));
    for (const NamedModule& m : modules) {
        std::string path = std::string(argv[2]) + "/" + m.file;
        std::vector<uint8_t> bytes = buildXm(m.module);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "xm_corpus: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return 0;
}
