// The make-databases program's work; see MakeDatabases.h.
#include "MakeDatabases.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CText.h"
#include "DatabaseKeyFile.h"
#include "SampleDatabases.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

// One line per input: path, size and modification time in nanoseconds.
std::string InputStamp(const MakeOptions& Options) {
    std::ostringstream stamp;
    stamp << "region " << CFormat("%.6f,%.6f,%.6f,%.6f", Options.Area.South, Options.Area.West, Options.Area.North,
                                  Options.Area.East)
          << "\n";
    std::vector<std::string> inputs = SourceFilePaths(Options.DataDir);
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) inputs.push_back(program.string());
    for (const std::string& path : inputs) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) throw vcl::Exception("Cannot find data file " + path);
        stamp << fs::absolute(path).string() << " " << info.st_size << " "
              << (static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec) << "\n";
    }
    return stamp.str();
}

std::string FileText(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string MakeUsage() {
    return "Usage: make-databases --data DIR --out DIR [--region S,W,N,E]\n"
           "Builds navdata.adb, country.adb, orvale.adb and E6B.adb in the --out folder from the public data in\n"
           "the --data folder; --region keeps the points of a latitude and longitude box (degrees).\n";
}

bool ParseMakeOptions(const std::vector<std::string>& Args, MakeOptions& Out, std::string& Error) {
    MakeOptions options;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& name = Args[i];
        if (name != "--data" && name != "--out" && name != "--region") {
            Error = "Unknown option " + name;
            return false;
        }
        if (i + 1 >= Args.size()) {
            Error = "Option " + name + " needs a value";
            return false;
        }
        const std::string& value = Args[++i];
        if (name == "--data") options.DataDir = value;
        else if (name == "--out") options.OutDir = value;
        else if (!ParseRegion(value, options.Area)) {
            Error = "The region must be S,W,N,E in degrees with S < N and W < E: " + value;
            return false;
        }
    }
    if (options.DataDir.empty() || options.OutDir.empty()) {
        Error = "Both --data and --out are needed";
        return false;
    }
    Out = options;
    return true;
}

std::vector<std::string> MadeFileNames() { return {"navdata.adb", "country.adb", "orvale.adb", "E6B.adb"}; }

std::vector<std::pair<std::string, std::string>> LicenceNotices() {
    return {{"flightgear/NOTICE", "navdata-LICENSE.txt"}, {"ourairports/LICENSE", "ourairports-LICENSE.txt"}};
}

void MakeDatabases(const MakeOptions& Options, std::ostream& Out) {
    const fs::path out = Options.OutDir;
    fs::create_directories(out);
    const fs::path stampPath = out / kStampFileName;
    const std::string stamp = InputStamp(Options);
    bool complete = fs::exists(out / kKeyFileName);
    for (const std::string& name : MadeFileNames()) complete = complete && fs::exists(out / name);
    for (const auto& [source, name] : LicenceNotices()) complete = complete && fs::exists(out / name);
    if (complete && fs::exists(stampPath) && FileText(stampPath) == stamp) {
        Out << "The databases in " << out.string() << " are up to date: their inputs are unchanged, nothing rebuilt.\n";
        return;
    }
    fs::remove(stampPath);

    Tally counts;
    const SourceData source = ReadSourceData(Options.DataDir, counts);
    const Navdata navdata = BuildNavdata(source, Options.Area, counts);
    const DatabaseKey key = LoadOrCreateKeyFile((out / kKeyFileName).string());

    const fs::path work = out / ".make-databases.work";
    fs::remove_all(work);
    fs::create_directories(work);
    WriteNavdataDatabase((work / "navdata.adb").string(), navdata, counts);
    WriteCountryDatabase((work / "country.adb").string(), navdata, counts);
    WriteOrvaleDatabase((work / "orvale.adb").string(), key, SystemLanguageName(), counts);
    WriteE6BDatabase((work / "E6B.adb").string(), counts);
    for (const std::string& name : MadeFileNames()) fs::rename(work / name, out / name);
    fs::remove_all(work);
    // The data's licences travel with the files made from it.
    for (const auto& [source, name] : LicenceNotices())
        fs::copy_file(fs::path(Options.DataDir) / source, out / name, fs::copy_options::overwrite_existing);
    std::ofstream(stampPath, std::ios::binary) << stamp;

    std::int64_t byType[4] = {};
    for (const NavRow& row : navdata.Nav)
        if (row.Type.size() == 1 && row.Type[0] >= '0' && row.Type[0] <= '3') ++byType[row.Type[0] - '0'];
    Out << "Built navdata.adb, country.adb, orvale.adb (key in " << kKeyFileName << ") and E6B.adb in "
        << out.string() << "\n"
        << counts.Report() << "Nav2000 by type: airports " << byType[0] << ", VOR " << byType[1] << ", NDB "
        << byType[2] << ", intersections " << byType[3] << "\n";
}
