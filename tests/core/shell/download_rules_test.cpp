/*
 * Tests the pure download rules on tables of cases. They cover choosing the download folder from
 * the XDG setting and the home folder, and turning a page's suggested name into one plain file
 * name. They also cover cutting long names on character boundaries, splitting and numbering
 * extensions, judging whether a body arrived whole, and writing sizes in Persian. Each case's
 * input is streamed into the failure message, so a failing row names itself.
 */
#include "shell/download_rules.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// The XDG value is taken only when it is absolute and not the home folder itself. A trailing slash
// on either side still counts as the home, and unset, empty or relative values fall back to home
// plus "/Downloads".
TEST(DownloadFolder, TheXdgFolderUnlessUnsetRelativeOrTheHomeItself) {
    struct Case {
        std::optional<std::string> xdg;
        std::string home;
        std::string folder;
    };
    const Case cases[] = {
        {"/home/u/دریافتی‌ها", "/home/u", "/home/u/دریافتی‌ها"},
        {"/srv/shared/downloads", "/home/u", "/srv/shared/downloads"},
        {std::nullopt, "/home/u", "/home/u/Downloads"},
        {"/home/u", "/home/u", "/home/u/Downloads"},
        {"/home/u/", "/home/u", "/home/u/Downloads"},
        {"/home/u", "/home/u/", "/home/u/Downloads"},
        {"Downloads", "/home/u", "/home/u/Downloads"},
        {"", "/home/u", "/home/u/Downloads"},
    };
    for (const Case& c : cases) {
        // value_or keeps an unset value apart from an empty one in the failure message.
        EXPECT_EQ(download_folder_from(c.xdg, c.home), c.folder) << c.xdg.value_or("(unset)");
    }
}

// Only the text after the last '/' or '\' survives. Leading dots and spaces are stripped, as are
// trailing spaces. Control characters become spaces, bidi controls vanish and invalid bytes become
// U+FFFD. A name left empty becomes DEFAULT_DOWNLOAD_NAME.
TEST(SafeDownloadName, KeepsOnlyAPlainVisibleNameInTheFolder) {
    struct Case {
        std::string suggested;
        std::string safe;
    };
    const Case cases[] = {
        {"report.xlsx", "report.xlsx"},
        {"گزارش فروش ۱۴۰۲.xlsx", "گزارش فروش ۱۴۰۲.xlsx"},
        {"فاکتور\u200cها.pdf", "فاکتور\u200cها.pdf"},  // the zero-width non-joiner stays
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"a/b\\c", "c"},
        {"C:\\Users\\x\\report.xlsx", "report.xlsx"},
        {".bashrc", "bashrc"},
        {"...hidden.txt", "hidden.txt"},
        {". . .x", "x"},
        {"..", DEFAULT_DOWNLOAD_NAME},
        {"../", DEFAULT_DOWNLOAD_NAME},
        {"", DEFAULT_DOWNLOAD_NAME},
        {"   ", DEFAULT_DOWNLOAD_NAME},
        {std::string("a\0b.txt", 7), "a b.txt"},
        {"line\nbreak\r\t.csv", "line break  .csv"},
        {"\x1b[31mred.txt", "[31mred.txt"},
        {"bell\x7f\u0085.txt", "bell  .txt"},
        {"invoice\u202Excod.exe", "invoicexcod.exe"},
        {"\u2067abc\u2069.pdf", "abc.pdf"},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"bad\xff\xfe.txt", "bad\uFFFD\uFFFD.txt"},
    };
    // The suggested name goes to the failure message, so a failing row shows the input that
    // produced it.
    for (const Case& c : cases) {
        EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
    }
}

TEST(SafeDownloadName, LongNamesAreCutOnACharacterWithTheExtensionKept) {
    std::string persian;
    while (persian.size() < 300)
        persian += "گزارش ";  // two-byte letters and spaces
    persian += "x.xlsx";
    std::string safe = safe_download_name(persian);
    EXPECT_LE(safe.size(), MAX_FILE_NAME_BYTES);
    // The lower bound allows a cut that drops up to three bytes, which is what stopping short of a
    // four-byte character can cost.
    EXPECT_GE(safe.size(), MAX_FILE_NAME_BYTES - 3);
    EXPECT_TRUE(safe.ends_with(".xlsx")) << safe;
    EXPECT_TRUE(safe.starts_with("گزارش گزارش")) << safe;
    EXPECT_TRUE(is_valid_utf8(safe));
    // Dropping the five bytes of ".xlsx" shows that the stem was not left ending in a space after
    // the cut.
    EXPECT_FALSE(safe.substr(0, safe.size() - 5).ends_with(' ')) << safe;

    // Characters of two, three and four bytes, cut at every offset: never half a character,
    // never over the limit, the extension always kept.
    for (std::size_t offset = 0; offset < 9; ++offset) {
        // The repeating group is 2 + 3 + 4 = 9 bytes. Prefix lengths 0 to 8 therefore move the
        // limit onto every position within it, including the middle of each character.
        std::string mixed(offset, 'a');
        while (mixed.size() < 300)
            mixed += "ک€😀";
        // The empty tail checks a name with no extension; ".tar.gz" checks that a two-part
        // extension is kept whole.
        for (std::string tail : {"", ".a", ".pdf", ".tar.gz"}) {
            std::string cut = safe_download_name(mixed + tail);
            EXPECT_LE(cut.size(), MAX_FILE_NAME_BYTES) << tail;
            EXPECT_GE(cut.size(), MAX_FILE_NAME_BYTES - 3) << tail;
            EXPECT_TRUE(is_valid_utf8(cut)) << tail;
            EXPECT_TRUE(cut.ends_with(tail)) << tail;
        }
    }
    // A name without an extension is cut as a whole.
    EXPECT_EQ(safe_download_name(std::string(400, 'n')), std::string(255, 'n'));
}

// An extension is only a short ASCII part after the last dot, optionally preceded by ".tar". A
// trailing dot, Persian digits, a dot inside words or an over-long part give none. The ".tar" is
// not taken when it would leave the stem empty.
TEST(SplitExtension, TakesShortAsciiExtensionsAndTarArchives) {
    struct Case {
        std::string name, stem, extension;
    };
    const Case cases[] = {
        {"report.xlsx", "report", ".xlsx"},
        {"x.tar.gz", "x", ".tar.gz"},
        {"backup.TAR.XZ", "backup", ".TAR.XZ"},
        {"archive.tar", "archive", ".tar"},
        {".tar.gz", ".tar", ".gz"},
        {"README", "README", ""},
        {"profile.", "profile.", ""},
        {"نامهٔ آقای ب. رضایی", "نامهٔ آقای ب. رضایی", ""},
        {"گزارش.۱۴۰۲", "گزارش.۱۴۰۲", ""},
        {"a.verylongextension1", "a.verylongextension1", ""},
        {"v1.2", "v1", ".2"},
        {"photo.jpeg", "photo", ".jpeg"},
    };
    for (const Case& c : cases) {
        NameParts parts = split_extension(c.name);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(NumberedName, NumberGoesBeforeTheExtension) {
    struct Case {
        std::string name;
        unsigned n;
        std::string numbered;
    };
    // A number of 0 leaves the name unchanged.
    const Case cases[] = {
        {"report.xlsx", 0, "report.xlsx"},
        {"report.xlsx", 1, "report (1).xlsx"},
        {"report.xlsx", 12, "report (12).xlsx"},
        {"x.tar.gz", 2, "x (2).tar.gz"},
        {"README", 1, "README (1)"},
        {"گزارش.pdf", 3, "گزارش (3).pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbered_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
    }
    // A name at the limit still fits with its number.
    std::string longest = std::string(250, 'a') + ".xlsx";
    std::string numbered = numbered_name(longest, 123);
    EXPECT_EQ(numbered.size(), MAX_FILE_NAME_BYTES);
    EXPECT_TRUE(numbered.ends_with("a (123).xlsx")) << numbered;
}

TEST(BodyComplete, AllTheAnnouncedBytesOrNoAnnouncementToGoBy) {
    EXPECT_TRUE(body_complete(1000, false, 1000));
    EXPECT_FALSE(body_complete(1000, false, 20));
    EXPECT_FALSE(body_complete(1000, false, 0));
    // Only an exact match counts; more bytes than announced is not complete either.
    EXPECT_FALSE(body_complete(1000, false, 1001));
    EXPECT_TRUE(body_complete(0, false, 20));     // no length announced
    EXPECT_TRUE(body_complete(1000, true, 990));  // gzip: the length is of the encoded body
}

// Units step by 1024, and the decimal sign is the Persian one. 23 MiB plus 300 KiB shows as a
// whole 23.
TEST(SizeInPersian, PersianDigitsAndUnits) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    };
    const Case cases[] = {
        {0, "۰ بایت"},
        {512, "۵۱۲ بایت"},
        {1024, "۱ کیلوبایت"},
        {1536, "۱٫۵ کیلوبایت"},
        {23 * 1024 * 1024 + 300 * 1024, "۲۳ مگابایت"},
        {std::uint64_t(5) << 30, "۵ گیگابایت"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(size_in_persian(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tarno_vesk
