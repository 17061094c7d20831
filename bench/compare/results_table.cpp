/*
 * Lays rows of text out as an aligned Markdown table and turns optional measurements into the text
 * of its cells. Printing takes two passes over the rows: the first finds the widest cell of each
 * column, the second pads to it. A missing value becomes "-".
 */
#include "results_table.h"

#include <algorithm>
#include <array>

namespace {

constexpr int columns = 5;

// The pointers refer into `row`, so they hold only while it lives; their order is the column
// order.
std::array<const std::string *, columns> cells_of(const table_row &row)
{
    return {&row.work, &row.phoneaud, &row.ffmpeg, &row.ratio, &row.resources};
}

// The width of a cell as it shows: every UTF-8 character counts once.
size_t shown_width(const std::string &text)
{
    // Continuation bytes have the form 10xxxxxx and are skipped: "1.5 µs" is 7 bytes but 6 wide.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

void print_row(std::FILE *out, const table_row &row, const std::array<size_t, columns> &widths)
{
    const auto cells = cells_of(row);
    // Padding is an empty string in a field of the missing width, since printf's own padding would
    // count bytes. No cell may exceed its width, or the unsigned subtraction wraps.
    for (int column = 0; column < columns; ++column)
        std::fprintf(out, "| %s%*s ", cells[column]->c_str(), static_cast<int>(widths[column] - shown_width(*cells[column])), "");
    std::fprintf(out, "|\n");
}

} // namespace

void print_table(std::FILE *out, const std::vector<table_row> &rows)
{
    const table_row header{"work", "phoneaud", "ffmpeg", "ratio", "resources"};
    std::array<size_t, columns> widths{};
    const auto widen = [&widths](const table_row &row) {
        const auto cells = cells_of(row);
        for (int column = 0; column < columns; ++column)
            widths[column] = std::max(widths[column], shown_width(*cells[column]));
    };
    widen(header);
    for (const table_row &row : rows)
        widen(row);
    print_row(out, header, widths);
    // The 2 covers the spaces around each cell.
    for (int column = 0; column < columns; ++column)
        std::fprintf(out, "|%s", std::string(widths[column] + 2, '-').c_str());
    std::fprintf(out, "|\n");
    for (const table_row &row : rows)
        print_row(out, row, widths);
}

std::string format_time(std::optional<double> seconds)
{
    if (!seconds)
        return "-";
    char text[32];
    // 0.0125 s gives "12.5 ms".
    if (*seconds < 1e-3)
        std::snprintf(text, sizeof text, "%.1f µs", *seconds * 1e6);
    else if (*seconds < 1)
        std::snprintf(text, sizeof text, "%.1f ms", *seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f s", *seconds);
    return text;
}

std::string format_number(std::optional<double> value, int decimals)
{
    if (!value)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

std::string format_ratio(std::optional<double> part, std::optional<double> whole)
{
    if (!part || !whole || *whole <= 0)
        return "-";
    return format_number(*part / *whole, 2);
}
