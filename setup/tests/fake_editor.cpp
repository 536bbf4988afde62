// A stand-in for the editor program in the installer's tests: notes that it started (in
// the file RUVO_FAKE_EDITOR_MARK names) and, with an argument, sleeps that many seconds
// so that a test can find it running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (const char* mark = std::getenv("RUVO_FAKE_EDITOR_MARK"); mark && *mark) {
        if (std::FILE* f = std::fopen(mark, "w")) {
            std::fputs("started\n", f);
            std::fclose(f);
        }
    }
    if (argc > 1) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[1])));
    return 0;
}
