// Writes the template fuzzer's starting corpus into the folder given: the new-template
// skeleton and every template the program ships, so the fuzzer starts from real layouts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ReportTemplate.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    int n = 0;
    auto write = [&](const std::string& text) {
        std::ofstream(out / ("seed" + std::to_string(++n)), std::ios::binary) << text;
    };
    write(ui::NewReportTemplateText());
    for (const auto& entry : std::filesystem::directory_iterator(TEMPLATE_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        write(text.str());
    }
    return 0;
}
