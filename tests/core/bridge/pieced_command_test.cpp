#include "bridge/pieced_command.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "settings/config.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using namespace std::string_literals;
using test::exists;
using test::list_dir;
using test::read_file;
using test::TempDir;

// What a data directory holds after a text was carried out, in words.
std::string disk(const std::string& data_dir) {
    std::string out;
    DesktopConfig config = load_config(data_dir);
    out += "url=" + config.app_url.value_or("-");
    for (const auto& path : config.backups)
        out += " backup=[" + read_file(path) + "]";
    if (exists(data_dir + "/backups")) {
        out += " files=" + std::to_string(list_dir(data_dir + "/backups").size());
    }
    return out;
}

std::string whole(const std::string& text) {
    TempDir dir;
    handle_command_message(dir.path(), text);
    return disk(dir.path());
}

std::string pieced(const std::string& text, const std::vector<std::size_t>& cuts) {
    TempDir dir;
    {
        PiecedCommand command(dir.path());
        std::size_t start = 0;
        for (std::size_t cut : cuts) {
            command.add(std::string_view(text).substr(start, cut - start));
            start = cut;
        }
        command.add(std::string_view(text).substr(start));
        command.finish();
    }
    return disk(dir.path());
}

const std::string START = R"({"cmd":"save_backup","json":")";

// Texts whose backup is decoded as it comes, and texts that are kept whole.
std::vector<std::string> texts() {
    const std::string body = R"(a \"q\" \\ \/ \b\f\n\r\t \u0633\u06F1 \ud83d\ude00 )"
                             "\xD9\x81\xE2\x80\x8C\xF0\x9F\x98\x80 {,:} GZgz~!";
    return {
        START + body + R"("})",
        START + body + "\"}\n\t ",
        START + R"("})",
        START + body + R"(","x":[1,{"y":null}]})",
        START + body + R"(","json":"twice"})",
        START + body + R"(","cmd":"save_backup"})",
        START + body + R"("} trailing)",
        START + body + R"(")",
        START + body,
        START + body + R"(\ud800"})",
        // Lone surrogates escaped in the backup stand for U+FFFD, cut wherever the text is cut.
        START + body + R"(\ud83c\udf39\ud83c"})",
        START + body + R"(\udf39x\ud83cy\ud83c\ud83c\udf39 "})",
        START + body + R"(\ud83c","x":"\ud83c"})",
        R"({"json":"\ud83c)" + body + R"(","cmd":"save_backup"})",
        R"(["save_backup","\ud83c)" + body + R"("])",
        R"({"cmd":"set_server_url","url":"https://shop.example/a","json":"\ud83c"})",
        START + body + R"(\x"})",
        START + body + "\x01\"}",
        START + body + "\xC3\"}",
        START + body + "\xED\xA0\x80\"}",
        START + body + R"(\u12"})",
        START + "\0\"}"s,
        START + R"(\\\\\\\\"})",
        START + R"(\"\"\""})",
        R"({"json":")" + body + R"(","cmd":"save_backup"})",
        R"(["save_backup",")" + body + R"("])",
        R"({"cmd":"set_server_url","url":"https://shop.example/a","json":")" + body + R"("})",
        R"({"cmd": "save_backup","json":")" + body + R"("})",
        R"({"cmd":"save_backup","json":)",
        R"({"cmd":"save)",
        "",
    };
}

// Cut at every byte of the start and the end, where the decoding changes course, and at every
// third byte between (each save flushes files: every byte would take long).
TEST(PiecedCommand, CutAnywhereDoesWhatTheWholeTextDoes) {
    for (const std::string& text : texts()) {
        const std::string expected = whole(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            if (cut > START.size() + 4 && cut + 24 < text.size() && cut % 3 != 0) continue;
            ASSERT_EQ(pieced(text, {cut}), expected)
                << testing::PrintToString(text) << " cut at " << cut;
        }
    }
}

TEST(PiecedCommand, ManyPiecesOfALongBackup) {
    // Megabytes of a stringified backup: escapes everywhere, Persian, emoji, and stretches
    // with no byte to stop after (only letters an escape could hold, or digits).
    std::string body;
    for (int i = 0; body.size() < (3u << 20); ++i) {
        body += R"({\"id\":)" + std::to_string(i) + R"(,\"name\":\"\u0641 )" +
                "\xD9\x81\xD8\xB1\xD9\x88\xD8\xB4\xDA\xAF\xD8\xA7\xD9\x87 \xF0\x9F\x98\x80" +
                R"(\",\"n\":\"line\nnext\"},)";
        if (i % 1000 == 0) body += std::string(5000, '7') + std::string(3000, 'b');
    }
    std::mt19937 random(20240515);
    for (const std::string& text : {START + body + R"("})", START + body + R"(","x":1})",
                                    START + body + R"(\x"})", START + body + R"("} x)"}) {
        const std::string expected = whole(text);
        for (int round = 0; round < 4; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0;;) {
                at += 1 + random() % (round == 0 ? 7 : 1u << (16 + round));
                if (at >= text.size()) break;
                cuts.push_back(at);
            }
            ASSERT_EQ(pieced(text, cuts), expected) << round;
        }
    }
}

}  // namespace
}  // namespace tarno_vesk
