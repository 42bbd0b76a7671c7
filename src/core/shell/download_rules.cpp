/*
 * Rules for downloads: the folder they go to, a suggested name turned into one file name fit to
 * show and store, names split and numbered for copies, a check that a body arrived whole, and
 * sizes written in Persian. safe_download_name cleans the name character by character and then
 * passes it through numbered_name with n 0, which only shortens it. split_extension and
 * numbered_name share the extension rule of simple_extension_at, so "a.tar.gz" keeps ".tar.gz"
 * together.
 */
#include "shell/download_rules.hpp"
#include "platform/files.hpp"
#include "text/persian_digits.hpp"

#include "shell/data_dir.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

constexpr std::size_t MAX_EXTENSION_CHARS = 15;

// The length of the character that starts with `lead` in well-formed UTF-8.
std::size_t char_length(unsigned char lead) {
    // Lead bytes 0xC0 to 0xDF start two bytes, 0xE0 to 0xEF three and the rest four.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The code point at text[i] of well-formed UTF-8.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (length == 1) return byte(0);
    // The lead keeps its low 7 - length bits: for length 2, 0xFF >> 3 is 0x1F, five bits, and each
    // continuation byte then adds six.
    char32_t c = byte(0) & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (byte(k) & 0x3F);
    return c;
}

bool is_control(char32_t c) {
    // The C0 controls, DEL and the C1 controls.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Embeddings, overrides and isolates: in a file name they can make "exe.xlsx" read as
// "xlsx.exe" in the file manager.
bool reorders_text(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The position of the extension's dot in `name`, or npos.
std::size_t simple_extension_at(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A dot at the start, as in ".bashrc", is not an extension's dot.
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    std::string_view extension = name.substr(dot + 1);
    // Only ASCII letters and digits, at most 15 of them, count: "notes.final draft" has no
    // extension because of the space.
    if (extension.empty() || extension.size() > MAX_EXTENSION_CHARS) return std::string_view::npos;
    for (char c : extension) {
        if (!is_ascii_alnum(c)) return std::string_view::npos;
    }
    return dot;
}

bool ends_with_tar(std::string_view stem) {
    // A stem that is only ".tar" is kept whole, so ".tar.gz" splits into ".tar" and ".gz".
    if (stem.size() <= 4) return false;
    std::string_view tail = stem.substr(stem.size() - 4);
    for (std::size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ".tar"[i]) return false;
    }
    return true;
}

// `text` (well-formed UTF-8) cut to at most `bytes` bytes without splitting a character.
std::string_view cut_to(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // text[end] exists because size > bytes; stepping back over continuation bytes (10xxxxxx) puts
    // the cut just before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string without_trailing_slashes(std::string_view path) {
    // A lone "/" is kept, so the root still compares as "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

std::string download_folder_from(const std::optional<std::string>& xdg_download,
                                 std::string_view home) {
    // The XDG folder counts only when it is absolute and is not the home folder itself; "/home/u/"
    // and "/home/u" compare equal here.
    if (xdg_download && xdg_download->starts_with('/') &&
        without_trailing_slashes(*xdg_download) != without_trailing_slashes(home)) {
        return *xdg_download;
    }
    return platform::path_join(home, "Downloads");
}

std::string safe_download_name(std::string_view suggested) {
    std::string valid = to_valid_utf8(suggested);
    std::string_view last = valid;
    // Only what follows the last '/' or '\' is kept, so "../../x.exe" becomes "x.exe".
    if (auto separator = last.find_last_of("/\\"); separator != std::string_view::npos) {
        last.remove_prefix(separator + 1);
    }
    std::string cleaned;
    for (std::size_t i = 0; i < last.size();) {
        std::size_t length = char_length(static_cast<unsigned char>(last[i]));
        char32_t c = code_point_at(last, i, length);
        if (is_control(c)) {
            cleaned += ' ';
        } else if (!reorders_text(c)) {
            cleaned.append(last.substr(i, length));
        }
        i += length;
    }
    std::string_view name = trim_white_space(cleaned);
    // Leading dots are dropped repeatedly together with white space between them: " . .env"
    // becomes "env".
    while (!name.empty() && name.front() == '.')
        name = trim_white_space(name.substr(1));
    if (name.empty()) return DEFAULT_DOWNLOAD_NAME;
    return numbered_name(name, 0);
}

NameParts split_extension(std::string_view name) {
    std::size_t dot = simple_extension_at(name);
    if (dot == std::string_view::npos) return {std::string(name), {}};
    // A stem ending in ".tar" moves the dot back four bytes: "a.tar.gz" gives "a" and ".tar.gz".
    if (ends_with_tar(name.substr(0, dot))) dot -= 4;
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numbered_name(std::string_view name, unsigned n) {
    NameParts parts = split_extension(name);
    std::string number = n == 0 ? "" : " (" + std::to_string(n) + ")";
    // The stem gets whatever bytes the number and the extension leave; "report.pdf" with n 2 gives
    // "report (2).pdf". White space the cut leaves at the end is trimmed.
    std::size_t room = MAX_FILE_NAME_BYTES - parts.extension.size() - number.size();
    std::string_view stem = parts.stem;
    if (stem.size() > room) stem = trim_white_space(cut_to(stem, room));
    return std::string(stem) + number + parts.extension;
}

// An announced length of 0 means the length was unknown, and any body then counts as complete.
bool body_complete(std::uint64_t announced, bool content_encoded, std::uint64_t received) {
    // An encoded body's announced length is of the encoded bytes, not of what is written.
    return announced == 0 || content_encoded || received == announced;
}

std::string size_in_persian(std::uint64_t bytes) {
    static constexpr const char* UNITS[] = {"بایت", "کیلوبایت", "مگابایت", "گیگابایت", "ترابایت"};
    if (bytes < 1024) return persian_digits(std::to_string(bytes)) + " " + UNITS[0];
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Division stops at the last unit, so terabytes may go above 1024.
    while (value >= 1024 && unit + 1 < std::size(UNITS)) {
        value /= 1024;
        ++unit;
    }
    // One decimal below ten, whole numbers above: "۱٫۵ مگابایت", "۲۳ مگابایت".
    auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
    std::string number = std::to_string(tenths / 10);
    if (tenths < 100 && tenths % 10 != 0) number += "." + std::to_string(tenths % 10);
    // From ten up, the tenths are rounded again to a whole number: 23.4 gives 234 and then (234 +
    // 5) / 10 = 23; 9.96 gives tenths 100 and so "10".
    if (tenths >= 100) number = std::to_string((tenths + 5) / 10);
    return persian_digits(number) + " " + UNITS[unit];
}

}  // namespace tarno_vesk
