// Writes the seed streams of the in-memory stream fuzzer into the folder given as the first
// argument: small tables after deletions, saved without compression and with zlib, and
// tables without records, one of them with an index (index pages would make a stream of
// hundreds of kilobytes).
#include <cstdio>
#include <string>

#include "FuzzMemStreamInput.h"

namespace {

void Write(const std::string& Folder, const std::string& Name, vcl::TMemoryStream& Stream) {
    const std::string path = Folder + "/" + Name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(Stream.Memory(), 1, static_cast<std::size_t>(Stream.Size()), file);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    TACRMemoryDatabaseData database;
    struct Seed {
        const char* Name;
        std::int32_t AllocBy, Rows;
        std::vector<std::int32_t> Deleted;
        bool Indexed;
        TACRCompressionAlgorithm Algorithm;
    };
    const Seed seeds[] = {
        {"deleted_plain", 10, 12, {0, 3, 11}, false, acaNone},
        {"deleted_zlib", 10, 12, {0, 3, 11}, false, acaZLIB},
        {"no_gaps", 5, 4, {}, false, acaNone},
        {"indexed", 7, 0, {}, true, acaNone},
        {"empty", 3, 0, {}, false, acaNone},
    };
    for (const Seed& seed : seeds) {
        memfuzz::TFuzzCursor cursor;
        TACRMemoryTableData& table =
            memfuzz::BuildSeedTable(database, cursor, seed.Name, seed.AllocBy, seed.Rows, seed.Deleted, seed.Indexed);
        vcl::TMemoryStream stream;
        table.SaveTableToStream(stream, seed.Algorithm, 1, 4096, false);
        Write(folder, seed.Name, stream);
    }
    return 0;
}
