// Runs a fuzz target's entry point over stored inputs, without libFuzzer: every file
// named on the command line, and every file inside each directory named. The normal
// build runs the seed corpus and the kept regression inputs through this, so an input
// that once crashed or hung a reader stays a test case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

static bool runFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "running %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

// The first argument is the seed corpus, which must hold at least one input: a replay
// that runs nothing would pass without testing anything. Further arguments (the kept
// regression inputs) may be missing.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS [INPUTS...]\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    bool ok = true;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        const int before = count;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().filename() != "README.md")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                ok = runFile(file) && ok;
                ++count;
            }
        } else if (fs::exists(arg, ec)) {
            ok = runFile(arg) && ok;
            ++count;
        }
        if (i == 1 && count == before) {
            std::fprintf(stderr, "the seed corpus %s is missing or holds no input\n", arg.c_str());
            ok = false;
        }
    }
    std::fprintf(stderr, "%d input(s) run\n", count);
    return ok ? 0 : 1;
}
