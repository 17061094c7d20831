// The library's exports as the header declares them, as the symbols file of the Debian package
// lists them and at the symbol version PHONEAUD_0; the version everywhere it is repeated; the
// tool's man page against the tool's help.
#include "support/child_process.h"
#include "support/text_file.h"

#include <phoneaud/version.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *version_node = "PHONEAUD_0";

std::vector<std::string> read_lines(std::istream &in)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> file_lines(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    return read_lines(in);
}

bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "name@@VERSION" or "name@VERSION" split at the last '@'; no version when there is none.
std::pair<std::string, std::string> split_version(const std::string &symbol)
{
    const size_t at = symbol.rfind('@');
    if (at == std::string::npos)
        return {symbol, ""};
    const size_t name_end = at > 0 && symbol[at - 1] == '@' ? at - 1 : at;
    return {symbol.substr(0, name_end), symbol.substr(at + 1)};
}

// The dynamic symbols the library defines, demangled, each with its version ("" when none), the
// version node's own symbol left out.
std::map<std::string, std::string> library_exports()
{
    const process_result nm =
        run_process({"nm", "--dynamic", "--defined-only", "--demangle", "--with-symbol-versions", PHONEAUD_LIBRARY_PATH});
    EXPECT_EQ(nm.exit_code, 0) << nm.err;
    std::istringstream out(nm.out);
    std::map<std::string, std::string> exports;
    for (const std::string &line : read_lines(out)) {
        // "<address> <type> <symbol>", the demangled symbol possibly holding blanks.
        const size_t type = line.find(' ');
        if (type == std::string::npos || line.size() < type + 3)
            continue;
        const auto [name, version] = split_version(line.substr(type + 3));
        if (name != version_node)
            exports[name] = version;
    }
    return exports;
}

std::set<std::string> names_of(const std::map<std::string, std::string> &exports)
{
    std::set<std::string> names;
    for (const auto &entry : exports)
        names.insert(entry.first);
    return names;
}

// The symbols file's entries: " name@NODE MINVER", C++ ones as ' (c++)"demangled@NODE" MINVER'.
std::map<std::string, std::string> symbols_file_entries()
{
    std::map<std::string, std::string> entries;
    for (const std::string &line : file_lines(PHONEAUD_SYMBOLS_PATH)) {
        if (!starts_with(line, " "))
            continue;
        std::string symbol;
        if (starts_with(line, " (c++)\"")) {
            const size_t open = line.find('"');
            symbol = line.substr(open + 1, line.find('"', open + 1) - open - 1);
        } else {
            symbol = line.substr(1, line.find(' ', 1) - 1);
        }
        const auto [name, version] = split_version(symbol);
        entries[name] = version;
    }
    return entries;
}

// What follows `heading` in a CLI11 help text: the first word of each entry line ("  word ...").
std::vector<std::string> help_entries(const std::string &help, const std::string &heading)
{
    std::istringstream in(help);
    std::vector<std::string> words;
    bool inside = false;
    for (const std::string &line : read_lines(in)) {
        if (!starts_with(line, " ")) {
            inside = line == heading;
            continue;
        }
        if (inside && line.size() > 2 && line[2] != ' ')
            words.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return words;
}

// The long options an "Options:" section names ("-h,--help" gives --help).
std::set<std::string> long_options(const std::string &help)
{
    std::set<std::string> options;
    for (const std::string &entry : help_entries(help, "Options:")) {
        std::istringstream names(entry);
        for (std::string name; std::getline(names, name, ',');)
            if (starts_with(name, "--"))
                options.insert(name);
    }
    return options;
}

} // namespace

TEST(Packaging, EveryExportIsAtTheVersionNodeAndInTheSymbolsFile)
{
    const std::map<std::string, std::string> exports = library_exports();
    ASSERT_FALSE(exports.empty());
    for (const auto &[name, version] : exports)
        EXPECT_EQ(version, version_node) << name;

    std::map<std::string, std::string> listed = symbols_file_entries();
    EXPECT_EQ(listed.erase(version_node), 1u) << "the symbols file lists the version node itself";
    for (const auto &[name, version] : listed)
        EXPECT_EQ(version, version_node) << name;
    EXPECT_EQ(names_of(exports), names_of(listed));
}

TEST(Packaging, HeaderDeclaresTheLibrarysCExports)
{
    // Every C function and variable the header marks for export at the start of a line; the
    // sample class, marked after "class", is C++.
    std::set<std::string> declared;
    for (const std::string &line : file_lines(PHONEAUD_HEADER_PATH)) {
        if (!starts_with(line, "PHONEAUD_EXPORT "))
            continue;
        size_t end = line.find_first_of("(;");
        while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])))
            --end;
        size_t start = end;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '_'))
            --start;
        declared.insert(line.substr(start, end - start));
    }
    ASSERT_FALSE(declared.empty());

    std::set<std::string> exported_c;
    for (const std::string &name : names_of(library_exports()))
        if (name.find("::") == std::string::npos)
            exported_c.insert(name);
    EXPECT_EQ(declared, exported_c);
}

TEST(Packaging, EveryFileThatNamesTheVersionNamesTheBuildsVersion)
{
    const std::string version = PHONEAUD_VERSION_STRING;
    EXPECT_EQ(version, std::to_string(PHONEAUD_VERSION_MAJOR) + "." + std::to_string(PHONEAUD_VERSION_MINOR) + "." +
                           std::to_string(PHONEAUD_VERSION_PATCH));
    // Each file's first line that starts with the prefix, and what follows the version there.
    const struct {
        const char *path;
        std::string prefix;
        std::string after;
    } files[] = {
        {PHONEAUD_DEBIAN_CHANGELOG_PATH, "phoneaud (", ")"},
        {PHONEAUD_CHANGELOG_PATH, "## ", " "},
        {PHONEAUD_PKG_CONFIG_PATH, "Version: ", ""},
    };
    for (const auto &file : files) {
        std::string first;
        for (const std::string &line : file_lines(file.path))
            if (starts_with(line, file.prefix)) {
                first = line;
                break;
            }
        EXPECT_TRUE(starts_with(first, file.prefix + version + file.after)) << file.path << ": " << first;
    }
}

TEST(Packaging, ToolManPageDescribesEverySubcommandAndOption)
{
    const std::string page = read_text_file(PHONEAUD_TOOL_MAN_PAGE_PATH);
    const process_result help = run_process({PHONEAUD_TOOL_PATH, "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const std::vector<std::string> subcommands = help_entries(help.out, "Subcommands:");
    ASSERT_FALSE(subcommands.empty()) << help.out;

    std::set<std::string> options = long_options(help.out);
    for (const std::string &subcommand : subcommands) {
        EXPECT_NE(page.find("\n*" + subcommand + "*"), std::string::npos) << "subcommand " << subcommand;
        const process_result subcommand_help = run_process({PHONEAUD_TOOL_PATH, subcommand, "--help"});
        EXPECT_EQ(subcommand_help.exit_code, 0) << subcommand << ": " << subcommand_help.err;
        options.merge(long_options(subcommand_help.out));
    }
    EXPECT_TRUE(options.count("--help") && options.count("--speed")) << "the options are read from the help";
    for (const std::string &name : options)
        EXPECT_NE(page.find("*" + name + "*"), std::string::npos) << "option " << name;
}
