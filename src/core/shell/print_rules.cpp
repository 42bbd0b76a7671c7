/*
 * Reads the paper size a page's CSS asks for, delivers a printed job to a new numbered file, and
 * paces how often a page may print or open print dialogs. For the size, comments are first
 * replaced by spaces, then each @page body is searched for its last size declaration, which
 * parse_page_size turns into millimetres from lengths or from a paper name with an orientation;
 * the last @page whose size parses wins. PrintPace is state the caller keeps between calls:
 * count_page_print counts prints in the last minute, while print_dialog_answered and
 * user_acted_on_page hold or release dialogs by how fast they are cancelled.
 */
#include "shell/print_rules.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "shell/download_rules.hpp"

namespace tarno_vesk {
namespace {

struct Unit {
    std::string_view name;
    double millimetres;
};

// Millimetres per CSS unit: 96px is 25.4 mm, 72pt is 25.4 mm, and 4q is 1 mm.
constexpr std::array<Unit, 7> UNITS = {{
    {"mm", 1.0},
    {"cm", 10.0},
    {"q", 0.25},
    {"in", 25.4},
    {"pt", 25.4 / 72},
    {"pc", 25.4 / 6},
    {"px", 25.4 / 96},
}};

struct NamedPaper {
    std::string_view name;
    double width;
    double height;
};

// Portrait width and height in millimetres; names are lower case because every word is lowered
// before it is looked up.
constexpr std::array<NamedPaper, 10> PAPERS = {{
    {"a5", 148, 210},
    {"a4", 210, 297},
    {"a3", 297, 420},
    {"b5", 176, 250},
    {"b4", 250, 353},
    {"jis-b5", 182, 257},
    {"jis-b4", 257, 364},
    {"letter", 215.9, 279.4},
    {"legal", 215.9, 355.6},
    {"ledger", 279.4, 431.8},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits at white space and lowers each word: " A4  Landscape" gives "a4" and "landscape".
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(lower(std::exchange(word, {})));
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(lower(word));
    return words;
}

// A positive length in millimetres.
std::optional<double> length_of(std::string_view word) {
    for (const Unit& unit : UNITS) {
        // The unit must end the word with a number before it, so "mm" alone is no length. Once a
        // unit matches, a number that does not parse refuses the word without trying other units:
        // "10mm" is 10, "1in" is 25.4, while "0cm" and "x1cm" give nothing.
        if (word.size() <= unit.name.size() || !word.ends_with(unit.name)) continue;
        std::string_view number = word.substr(0, word.size() - unit.name.size());
        double value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size() || !(value > 0)) {
            return std::nullopt;
        }
        return value * unit.millimetres;
    }
    return std::nullopt;
}

std::string without_comments(std::string_view css) {
    std::string out;
    for (size_t i = 0; i < css.size(); ++i) {
        if (css.substr(i, 2) == "/*") {
            size_t end = css.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            out += ' ';
            continue;
        }
        out += css[i];
    }
    return out;
}

// The value of the `size` declaration in a rule's body, without "!important".
std::optional<std::string_view> size_declaration(std::string_view body) {
    std::optional<std::string_view> found;
    size_t start = 0;
    // `<=` lets the piece after the last ';' be read too: `end` is clamped to the size, so `start`
    // then passes it and the loop stops. "size: a4; margin:0" is read as "size: a4" and "
    // margin:0".
    while (start <= body.size()) {
        size_t end = std::min(body.find(';', start), body.size());
        std::string_view declaration = body.substr(start, end - start);
        start = end + 1;
        size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = lower(declaration.substr(0, colon));
        std::erase_if(name, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        if (name != "size") continue;
        std::string_view value = declaration.substr(colon + 1);
        // "a4 !important" leaves "a4 ", whose trailing space words_of ignores.
        if (size_t bang = value.find('!'); bang != std::string_view::npos) {
            value = value.substr(0, bang);
        }
        found = value;  // the last one counts, as in any declaration block
    }
    return found;
}

}  // namespace

// Tries `name`, then "stem (1).ext" and on up to LAST_PRINT_FILE_NUMBER, returning the first path
// `taken` says is free; `taken` alone decides, and nothing is created here.
std::optional<std::string> free_file_path(const std::string& folder, std::string_view name,
                                          const std::function<bool(const std::string&)>& taken) {
    for (unsigned n = 0; n <= LAST_PRINT_FILE_NUMBER; ++n) {
        std::string path = platform::path_join(folder, numbered_name(name, n));
        if (!taken(path)) return path;
    }
    return std::nullopt;
}

PrintedFile deliver_printed_file(const std::string& job_file, const std::string& folder,
                                 std::string_view name, bool make_folder) {
    PrintedFile result;
    // O_NOFOLLOW keeps a symbolic link from being followed; when the job cannot be opened, to_file
    // stays false and no file is made.
    platform::UniqueFd job(::open(job_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!job) return result;
    // From here to_file stays true even when creating or copying fails; then path is left empty
    // and error holds what those calls reported.
    result.to_file = true;
    if (make_folder) platform::create_user_dir_all(folder);
    auto made = platform::create_new_user_file(
        folder, [name](unsigned n) { return numbered_name(name, n); }, LAST_PRINT_FILE_NUMBER,
        &result.error);
    if (made && platform::copy_into(job.get(), made->fd.get(), &result.error)) {
        result.path = made->path;
    } else if (made) {
        // Only the file made here goes: in a folder others may write in, its sticky bit keeps
        // the name ours.
        struct stat ours {};
        struct stat there {};
        // The path is removed only when it still names the file this call created (same device and
        // inode).
        if (::fstat(made->fd.get(), &ours) == 0 && ::lstat(made->path.c_str(), &there) == 0 &&
            ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) {
            ::unlink(made->path.c_str());
        }
    }
    ::unlink(job_file.c_str());
    return result;
}

// A sliding minute: moments a minute or more old are dropped, then this one is counted, even when
// it is refused. With a limit of N, the (N+1)-th print within a minute returns true.
bool count_page_print(PrintPace& pace, PrintMoment now) {
    while (!pace.asked.empty() && now - pace.asked.front() >= std::chrono::minutes(1)) {
        pace.asked.pop_front();
    }
    pace.asked.push_back(now);
    return pace.asked.size() > PRINTS_PER_MINUTE;
}

void print_dialog_answered(PrintPace& pace, bool printed, PrintMoment now) {
    if (printed) {
        pace.cancels = 0;
        return;
    }
    // A second cancel within CANCELS_CLOSE_TOGETHER of the last holds dialogs; printing clears the
    // count but not the hold, which only user_acted_on_page lifts.
    if (pace.cancels > 0 && now - pace.last_cancel <= CANCELS_CLOSE_TOGETHER) {
        pace.dialogs_held = true;
    }
    ++pace.cancels;
    pace.last_cancel = now;
}

void user_acted_on_page(PrintPace& pace) {
    pace.cancels = 0;
    pace.dialogs_held = false;
}

std::optional<PaperSize> parse_page_size(std::string_view value) {
    std::vector<std::string> words = words_of(value);
    if (words.empty() || words.size() > 2) return std::nullopt;
    // Lengths: one for a square, two for width and height, or a width and "auto" for a roll.
    if (auto width = length_of(words[0])) {
        if (words.size() == 1) return PaperSize{*width, *width};
        // "auto" leaves the height open, as for a roll of paper.
        if (words[1] == "auto") return PaperSize{*width, std::nullopt};
        if (auto height = length_of(words[1])) return PaperSize{*width, *height};
        return std::nullopt;
    }
    // A paper name and an orientation, in either order, either one alone.
    std::optional<NamedPaper> paper;
    std::optional<bool> landscape;
    for (const std::string& word : words) {
        // A second orientation word falls through to the paper lookup and fails it, so "landscape
        // portrait" gives nothing.
        if ((word == "portrait" || word == "landscape") && !landscape) {
            landscape = word == "landscape";
            continue;
        }
        auto named = std::ranges::find(PAPERS, word, &NamedPaper::name);
        if (named == PAPERS.end() || paper) return std::nullopt;
        paper = *named;
    }
    if (!paper) return std::nullopt;  // an orientation alone keeps the printer's paper
    // Landscape swaps the sides: "a4 landscape" is 297 by 210.
    if (landscape.value_or(false)) return PaperSize{paper->height, paper->width};
    return PaperSize{paper->width, paper->height};
}

std::optional<PaperSize> page_size_of_style(std::string_view css_text) {
    const std::string css = without_comments(css_text);
    std::optional<PaperSize> found;
    // Searching again from five past the match skips the "@page" just found. A size that does not
    // parse keeps the one found before it.
    for (size_t at = css.find("@page"); at != std::string::npos; at = css.find("@page", at + 5)) {
        size_t open = css.find('{', at);
        // An "@page" with no '{' after it ends the search.
        if (open == std::string::npos) break;
        // Nested rules inside @page (margin boxes) end the body at their own brace.
        size_t close = css.find_first_of("{}", open + 1);
        if (close == std::string::npos) close = css.size();
        auto value = size_declaration(std::string_view(css).substr(open + 1, close - open - 1));
        if (!value) continue;
        if (auto size = parse_page_size(*value)) found = size;
    }
    return found;
}

}  // namespace tarno_vesk
