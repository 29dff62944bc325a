// Writes the component file fuzzer's seeds into the folder given: backups of a small
// database with one table (plain, ZLIB, BZIP and encrypted with the fuzzer's key) and form
// files of queries (with parameters, without, and with a master data source).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Filer.h"
#include "FuzzComponentInput.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace {

void WriteSeed(const std::string& Path, std::uint8_t Selector, const std::string& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(Selector));
    out << Bytes;
}

std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FormOf(TACRQuery& Query) {
    vcl::TMemoryStream s;
    vcl::WriteComponentToStream(s, Query);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    char pattern[] = "/tmp/vod_fuzz_seeds_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    {
        TACRDatabase database(nullptr);
        database.SetDatabaseName("SEEDS");
        database.SetDatabaseFileName(folder + "/seed.adb");
        database.CreateDatabase();
        TACRQuery query(nullptr);
        query.SetDatabaseName("SEEDS");
        query.SQL().SetText("CREATE TABLE T (ID INTEGER, Name VARCHAR(10), PRIMARY KEY (ID))");
        query.ExecSQL();
        query.SQL().SetText("INSERT INTO T (ID, Name) VALUES (1, 'one')");
        query.ExecSQL();
        database.Close();

        struct Kind {
            const char* name;
            TCompressionAlgorithm compression;
            TACRCryptoAlgorithm crypto;
        } kinds[] = {{"plain", caNone, craNone},
                     {"zlib", caZLIB, craNone},
                     {"bzip", caBZIP, craNone},
                     {"aes", caNone, craRijndael_256}};
        for (const Kind& kind : kinds) {
            TACRBackupParamsEditor& params = database.BackupParams();
            params.CompressionAlgorithm = kind.compression;
            params.BlockSize = 512;
            params.Description = "seed";
            params.CryptoParams().CryptoAlgorithm = kind.crypto;
            params.CryptoParams().CryptoMode = acmCTS;
            params.CryptoParams().SetPassword(kFuzzBackupPassword);
            const std::string backup = folder + "/" + kind.name + ".bak";
            database.Backup(backup);
            WriteSeed(out + "/backup_" + kind.name, kFuzzBackupFile, ReadAll(backup));
        }

        TACRQuery form(nullptr);
        form.SetName("Q");
        form.SetDatabaseName("SEEDS");
        form.SQL().SetText("SELECT Name FROM T\nWHERE ID = ? AND Name <> ?");
        form.Params()[0]->SetAsInteger(1);
        form.Params()[1]->SetAsString("x");
        form.SetRequestLive(true);
        WriteSeed(out + "/form_params", kFuzzFormFile, FormOf(form));
        form.SQL().SetText("SELECT * FROM T");
        form.SetParamCheck(false);
        WriteSeed(out + "/form_plain", kFuzzFormFile, FormOf(form));
        vcl::TDataSource master(nullptr);
        master.SetName(kFuzzMasterSource);
        form.SQL().SetText("SELECT Name FROM T WHERE ID = :ID");
        form.SetDataSource(&master);
        WriteSeed(out + "/form_master", kFuzzFormFile, FormOf(form));
        form.SetDataSource(nullptr);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
