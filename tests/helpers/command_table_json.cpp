// Prints the command table as JSON: each command's name, kind and the
// arguments its handler reads, in reading order.  The interface's tests
// compare the bridge's calls with it.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_table.h"

int main() {
    // One command per line.
    std::string text = "[\n";
    for (const mirelda::CommandEntry& e : mirelda::command_table()) {
        nlohmann::ordered_json args = nlohmann::ordered_json::array();
        for (const mirelda::ArgDeclaration& a : e.args) {
            args.push_back(
                {{"key", std::string(a.key)}, {"type", std::string(mirelda::arg_type_name(a.type))}});
        }
        nlohmann::ordered_json command = {{"name", std::string(e.name)},
                                          {"kind", std::string(mirelda::command_kind_name(e.kind))},
                                          {"args", std::move(args)}};
        if (text.size() > 2) text += ",\n";
        text += command.dump();
    }
    text += "\n]\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
