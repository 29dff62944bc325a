// make-databases: builds the four sample database files from the public data (see
// MakeDatabases.h). Exit status 0 on success, 2 for wrong arguments, 1 for a failed build.
#include <iostream>
#include <string>
#include <vector>

#include "MakeDatabases.h"
#include "SysUtils.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    MakeOptions options;
    std::string error;
    if (!ParseMakeOptions(args, options, error)) {
        std::cerr << error << "\n" << MakeUsage();
        return 2;
    }
    try {
        MakeDatabases(options, std::cout);
    } catch (const vcl::Exception& e) {
        std::cerr << "make-databases: " << e.Message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "make-databases: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
