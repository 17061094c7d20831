// The library's exports as the header declares them, as the symbols file of the Debian package
// lists them and at the symbol version PHONEAUD_0; the tool's man page against the tool's help.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr const char *version_node = "PHONEAUD_0";

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> all_matches(const std::string &text, const std::regex &pattern, int group = 1)
{
    std::set<std::string> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern); match != std::sregex_iterator(); ++match)
        found.insert((*match)[group].str());
    return found;
}

// The dynamic symbols the library defines, demangled, each mapped to its version ("" when none),
// the version node's own symbol left out.
std::map<std::string, std::string> library_exports()
{
    const process_result nm =
        run_process({"nm", "--dynamic", "--defined-only", "--demangle", "--with-symbol-versions", PHONEAUD_LIBRARY_PATH});
    EXPECT_EQ(nm.exit_code, 0) << nm.err;
    std::map<std::string, std::string> exports;
    std::istringstream lines(nm.out);
    std::string line;
    const std::regex entry(R"(^[0-9a-f]+ [A-Za-z] (.+?)(?:@@?([A-Za-z0-9_.]+))?$)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, entry))
            continue;
        if (match[1] != version_node)
            exports[match[1]] = match[2];
    }
    return exports;
}

} // namespace

TEST(Packaging, EveryExportIsAtTheVersionNodeAndInTheSymbolsFile)
{
    const std::map<std::string, std::string> exports = library_exports();
    ASSERT_FALSE(exports.empty());
    std::set<std::string> exported;
    for (const auto &[name, version] : exports) {
        EXPECT_EQ(version, version_node) << name;
        exported.insert(name);
    }

    // The symbols file names C symbols plainly and C++ ones demangled, as (c++)"name@node".
    const std::string symbols = read_text(PHONEAUD_SYMBOLS_PATH);
    const std::set<std::string> listed =
        all_matches(symbols, std::regex(R"re(\n (?:\(c\+\+\)")?([^"@\n]+)@PHONEAUD_0"? )re"));
    std::set<std::string> listed_exports = listed;
    EXPECT_EQ(listed_exports.erase(version_node), 1u) << "the symbols file lists the version node";
    EXPECT_EQ(exported, listed_exports);
}

TEST(Packaging, HeaderDeclaresTheLibrarysCExports)
{
    // Every C function and variable the header marks for export at the start of a line; the
    // sample class, marked after "class", is C++.
    const std::string header = read_text(PHONEAUD_HEADER_PATH);
    const std::set<std::string> declared =
        all_matches(header, std::regex(R"re(\nPHONEAUD_EXPORT [^;{(]*?\b([A-Za-z_]\w*)\s*(?:\(|;))re"));
    ASSERT_FALSE(declared.empty());

    std::set<std::string> exported_c;
    for (const auto &[name, version] : library_exports())
        if (name.find("::") == std::string::npos)
            exported_c.insert(name);
    EXPECT_EQ(declared, exported_c);
}

TEST(Packaging, ToolManPageDescribesEverySubcommandAndOption)
{
    const std::string page = read_text(PHONEAUD_TOOL_MAN_PAGE_PATH);
    const process_result help = run_process({PHONEAUD_TOOL_PATH, "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const std::size_t listing = help.out.find("Subcommands:");
    ASSERT_NE(listing, std::string::npos) << help.out;
    const std::set<std::string> subcommands =
        all_matches(help.out.substr(listing), std::regex(R"(\n  ([a-z]+) )"));
    ASSERT_FALSE(subcommands.empty()) << help.out;

    const std::regex option(R"(\n  (?:-[A-Za-z],)?(--[a-z][a-z-]*))");
    std::set<std::string> options = all_matches(help.out, option);
    for (const std::string &subcommand : subcommands) {
        EXPECT_NE(page.find("\n*" + subcommand + "*"), std::string::npos) << "subcommand " << subcommand;
        const process_result subcommand_help = run_process({PHONEAUD_TOOL_PATH, subcommand, "--help"});
        EXPECT_EQ(subcommand_help.exit_code, 0) << subcommand << ": " << subcommand_help.err;
        options.merge(all_matches(subcommand_help.out, option));
    }
    EXPECT_TRUE(options.count("--help")) << "the options are read from the help";
    for (const std::string &name : options)
        EXPECT_NE(page.find("*" + name + "*"), std::string::npos) << "option " << name;
}
