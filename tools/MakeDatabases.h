// The make-databases program's work: reads the public data, builds the four sample database
// files into the output folder and prints what it wrote and left out. A stamp in the output
// folder records the inputs (the data files, the region and the program itself, by size and
// modification time) of the last complete build; when they are unchanged and the files are
// all there, nothing is rebuilt.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Navdata.h"

struct MakeOptions {
    std::string DataDir, OutDir;
    Region Area;
};

// The usage text of the program.
std::string MakeUsage();
// "--data DIR --out DIR [--region S,W,N,E]"; false with a message in Error otherwise.
bool ParseMakeOptions(const std::vector<std::string>& Args, MakeOptions& Out, std::string& Error);

// The four files and the key file, as named in the output folder.
std::vector<std::string> MadeFileNames();
inline constexpr char kKeyFileName[] = "orvale.key";
// The licence notices copied beside the files: (file below the data folder, name in the
// output folder). navdata.adb derives from GPL data, whose notice it carries.
std::vector<std::pair<std::string, std::string>> LicenceNotices();
inline constexpr char kStampFileName[] = "make-databases.stamp";

// Builds (or finds up to date) the files; the report goes to Out. Errors raise
// vcl::Exception; the files of the last complete build stay as they were, since the new
// ones are made in a folder of their own and moved into place only when all are done.
void MakeDatabases(const MakeOptions& Options, std::ostream& Out);
