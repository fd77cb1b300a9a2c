#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("framelux-mcp %s\n", FRAMELUX_VERSION);
            return 0;
        }
    }
    std::fprintf(stderr, "framelux-mcp: not available yet\n");
    return 1;
}
