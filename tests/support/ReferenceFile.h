// The reader of the committed SQL reference files that Python's sqlite3 wrote once (the
// make_*_reference.py scripts beside them). A file is a sequence of sections:
//   TABLE <name>   followed by one line per row, cells separated by "|", "NULL" for null;
//   CASE <name>    followed by the result rows exactly as the script printed them.
// Cells are handed back as written; each test turns them into its own row type. A missing
// file reads as empty, which the tests check before using it.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct TReferenceFile {
    std::map<std::string, std::vector<std::vector<std::string>>> Tables;
    std::map<std::string, std::vector<std::string>> Cases;
};

inline TReferenceFile ReadReferenceFile(const std::string& path) {
    TReferenceFile r;
    std::ifstream in(path);
    std::string line, table, name;
    while (std::getline(in, line)) {
        if (line.rfind("TABLE ", 0) == 0) {
            table = line.substr(6);
            name.clear();
            r.Tables[table];
        } else if (line.rfind("CASE ", 0) == 0) {
            name = line.substr(5);
            table.clear();
            r.Cases[name];
        } else if (!table.empty()) {
            std::vector<std::string> row;
            std::string::size_type from = 0;
            for (std::string::size_type bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
                row.push_back(line.substr(from, bar - from));
            row.push_back(line.substr(from));
            r.Tables[table].push_back(row);
        } else if (!name.empty()) {
            r.Cases[name].push_back(line);
        }
    }
    return r;
}

}  // namespace testsupport
