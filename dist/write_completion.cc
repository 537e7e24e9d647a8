// Writes the bash completion from its template, with the kinds table's extensions for @KINDS@
// ("png jpg tif ..."): write_completion TEMPLATE OUTPUT.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/files/output_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string completion = text.str();
  std::string kinds;
  for (const std::string& extension : shardallize::output_kind_extensions())
    kinds += (kinds.empty() ? "" : " ") + extension.substr(1);
  const std::string mark = "@KINDS@";
  const size_t at = completion.find(mark);
  if (!in || at == std::string::npos) {
    std::cerr << "write_completion: " << argv[1] << ": no " << mark << " to replace\n";
    return 1;
  }
  completion.replace(at, mark.size(), kinds);
  std::ofstream out(argv[2]);
  out << completion;
  out.close();
  if (!out) {
    std::cerr << "write_completion: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
