// Downloads land in the user's download folder under a name no file of the user's had, whole
// or not at all, and the window says what happened.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t INFO_NOTICE = 0xe8f1fb;
constexpr std::uint32_t ERROR_NOTICE = 0xfde8e8;
constexpr std::uint32_t SUGGESTED_BUTTON = 0x3584e4;  // Adwaita's blue
constexpr std::string_view PARTIAL_PREFIX = ".tarno-vesk-download-";

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

// Serves each request by hand: the head and `first` bytes of the body at once, then the rest
// once release() is called, or, when `break_off`, nothing more and a closed connection.
class TrickleServer {
  public:
    TrickleServer(std::string fields, std::string body, size_t first, bool break_off)
        : fields_(std::move(fields)), body_(std::move(body)), first_(first), break_off_(break_off) {
        auto bound = bind_free_port();
        fd_ = bound.fd;
        port_ = bound.port;
        if (::listen(fd_, 8) != 0) throw std::runtime_error("cannot listen");
        thread_ = std::thread([this] { serve(); });
    }
    ~TrickleServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                ++requests_;
            }
            std::string reply = "HTTP/1.1 200 OK\r\n" + fields_ +
                                "Content-Length: " + std::to_string(body_.size()) +
                                "\r\nConnection: close\r\n\r\n" + body_.substr(0, first_);
            if (!send_all(client, reply) || break_off_) continue;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return released_ || stopping_; });
            if (stopping_) continue;
            lock.unlock();
            send_all(client, body_.substr(first_));
        }
    }
    static bool send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    std::string fields_;
    std::string body_;
    size_t first_;
    bool break_off_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool stopping_ = false;
    int requests_ = 0;
    std::thread thread_;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the user's umask gives a new file (the program's own files are private): a download is
// the user's, like any file they save, and never a program.
bool has_the_users_file_mode(const fs::path& file) {
    const mode_t user = ::umask(0);
    ::umask(user);
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == (0666 & ~user);
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The query of download.html that runs `steps`, each {how, href or text, name}.
struct Step {
    std::string how, target, name;
};
std::string steps_query(const std::vector<Step>& steps) {
    std::string json = "[";
    for (const Step& step : steps) {
        if (json.size() > 1) json += ",";
        json += "{\"how\":" + json_string(step.how) + ",";
        json += (step.how == "blob" || step.how == "data" ? "\"text\":" : "\"href\":") +
                json_string(step.target);
        json += ",\"name\":" + json_string(step.name) + "}";
    }
    json += "]";
    std::string escaped;
    for (unsigned char c : json) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        escaped += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return "?" + escaped;
}

class DownloadsE2e : public ShellE2e {
  protected:
    fs::path home() const { return tmp.path() / "home"; }
    fs::path downloads() const { return home() / "Downloads"; }
    fs::path opened_log() const { return tmp.path() / "opened.log"; }

    // The desktop's handlers for folders and the files the tests save: a recorder of what
    // it was asked to open.
    void SetUp() override {
        ShellE2e::SetUp();
        fs::path recorder = tmp.path() / "bin" / "record-open";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                                       opened_log().string() + "\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
        fs::create_directories(tmp.path() / "share" / "applications");
        std::ofstream(tmp.path() / "share" / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
            << " %f\nMimeType=inode/directory;text/plain;"
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n";
        fs::create_directories(tmp.path() / "config");
        std::ofstream(tmp.path() / "config" / "mimeapps.list")
            << "[Default Applications]\ninode/directory=recorder.desktop\n"
               "text/plain=recorder.desktop\n"
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet="
               "recorder.desktop\n";
        fs::create_directories(home());
    }

    // Waits until `folder` holds exactly `names` (hidden ones included).
    bool wait_for_names(const fs::path& folder, std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return wait_until([&] { return names_in(folder) == names; }, 60s);
    }
};

TEST_F(DownloadsE2e, TheSameNameTwiceNextToTheUsersFileAndNamesThatPointElsewhere) {
    // An XDG download folder that is the home itself means ~/Downloads.
    std::ofstream(tmp.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
    fs::create_directories(downloads());
    std::ofstream(downloads() / "report.xlsx") << "the user's own report";
    // Left by a run that died in the middle of a download.
    fs::create_directories(downloads() / ".tarno-vesk-download-Ab12Cd");
    std::ofstream(downloads() / ".tarno-vesk-download-Ab12Cd" / "partial") << "half";
    pages.set_handler("/files/attachment", [](const HttpRequest&) {
        return HttpResponse{200,
                            "application/octet-stream",
                            "attachment bytes",
                            {{"Content-Disposition", "attachment; filename=\"report.xlsx\""}}};
    });
    pages.set_content("/files/plain", "application/octet-stream", "anchor bytes");
    pages.set_content("/files/other", "application/octet-stream", "other bytes");
    std::string query = steps_query({
        {"anchor", "/files/plain", "report.xlsx"},
        {"anchor", "/files/other", "../../evil.txt"},
        {"anchor", "/files/other", ".bashrc"},
        {"navigate", "/files/attachment", ""},
    });
    auto shell = start(pages.url("download.html") + query, PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);

    ASSERT_TRUE(wait_for_names(
        downloads(), {"report.xlsx", "report (1).xlsx", "report (2).xlsx", "evil.txt", "bashrc"}))
        << ::testing::PrintToString(names_in(downloads()));
    EXPECT_EQ(read_text_file(downloads() / "report.xlsx"), "the user's own report");
    std::set<std::string> reports = {*read_text_file(downloads() / "report (1).xlsx"),
                                     *read_text_file(downloads() / "report (2).xlsx")};
    EXPECT_EQ(reports, (std::set<std::string>{"attachment bytes", "anchor bytes"}));
    EXPECT_EQ(read_text_file(downloads() / "evil.txt"), "other bytes");
    for (const auto& name : names_in(downloads()))
        EXPECT_TRUE(has_the_users_file_mode(downloads() / name)) << name;
    EXPECT_EQ(names_in(home()), std::vector<std::string>{"Downloads"});
    EXPECT_FALSE(fs::exists(tmp.path() / "evil.txt"));

    // The window goes on working: the page still runs, and a notice says what was saved.
    size_t alive = pages.request_count("/alive");
    EXPECT_TRUE(wait_until([&] { return pages.request_count("/alive") > alive + 2; }));
    EXPECT_TRUE(settled_colour(x, *window, INFO_NOTICE));
    EXPECT_TRUE(window_viewable(x, *window));
}

TEST_F(DownloadsE2e, BlobAndDataDownloadsIntoAFolderThatIsMadeWhenMissing) {
    std::string query = steps_query({
        {"blob", "first invoice", "فاکتور.txt"},
        {"blob", "second invoice", "فاکتور.txt"},
        {"data", "a,b\n1,2\n", "data.csv"},
        {"blob", "no name", ""},  // the engine suggests no name at all
    });
    auto shell = start(pages.url("download.html") + query, PERSIAN);
    ASSERT_TRUE(find_window_by_pid(x, shell->pid()));
    ASSERT_TRUE(
        wait_for_names(downloads(), {"فاکتور.txt", "فاکتور (1).txt", "data.csv", "بارگیری"}))
        << ::testing::PrintToString(names_in(downloads()));
    std::set<std::string> invoices = {*read_text_file(downloads() / "فاکتور.txt"),
                                      *read_text_file(downloads() / "فاکتور (1).txt")};
    EXPECT_EQ(invoices, (std::set<std::string>{"first invoice", "second invoice"}));
    EXPECT_EQ(read_text_file(downloads() / "data.csv"), "a,b\n1,2\n");
    EXPECT_EQ(read_text_file(downloads() / "بارگیری"), "no name");
    for (const auto& name : names_in(downloads()))
        EXPECT_TRUE(has_the_users_file_mode(downloads() / name)) << name;
}

// A slow download shows its progress, then where it was saved, with buttons that hand the
// file and its folder to the desktop.
TEST_F(DownloadsE2e, ASlowDownloadShowsProgressThenWhereItWasSaved) {
    // The user's download folder is their own XDG folder, not there yet.
    const std::string folder_name = "دریافتی‌ها";
    fs::path folder = home() / folder_name;
    std::ofstream(tmp.path() / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/" << folder_name << "\"\n";
    std::string body;
    while (body.size() < 400 * 1024)
        body += "row " + std::to_string(body.size()) + "\n";
    // "گزارش فروش.xlsx", encoded for the header.
    TrickleServer server(
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename*=UTF-8''%DA%AF%D8%B2%D8%A7%D8%B1%D8%B4%20%D9%81%D8%B1%D9%88%D8%B4.xlsx\r\n",
        body, 150 * 1024, false);
    auto shell = start(
        pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}), PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);

    // Under way: a notice with its progress, and nothing under a name the user would open.
    ASSERT_TRUE(settled_colour(x, *window, INFO_NOTICE));
    ASSERT_TRUE(wait_until([&] { return find_colour(x, *window, SUGGESTED_BUTTON).has_value(); }));
    save_screenshot("download-progress.png");
    auto partial = names_in(folder);
    ASSERT_EQ(partial.size(), 1u) << ::testing::PrintToString(partial);
    EXPECT_TRUE(partial[0].starts_with(PARTIAL_PREFIX)) << partial[0];

    server.release();
    const std::string saved_name = "گزارش فروش.xlsx";
    ASSERT_TRUE(wait_for_names(folder, {saved_name})) << ::testing::PrintToString(names_in(folder));
    EXPECT_EQ(read_text_file(folder / saved_name), body);
    EXPECT_TRUE(has_the_users_file_mode(folder / saved_name));
    auto open_button = settled_colour(x, *window, SUGGESTED_BUTTON);
    ASSERT_TRUE(open_button);
    save_screenshot("download-finished.png");

    // Open, then show in its folder (no session bus here, so the folder itself is opened).
    ASSERT_TRUE(click(x, *window, open_button->middle().x, open_button->middle().y));
    EXPECT_TRUE(wait_until([&] {
        return read_text_file(opened_log()).value_or("") == (folder / saved_name).string() + "\n";
    })) << read_text_file(opened_log()).value_or("");
    ASSERT_TRUE(click(x, *window, open_button->left - 40, open_button->middle().y));
    EXPECT_TRUE(wait_until([&] {
        return read_text_file(opened_log()).value_or("") ==
               (folder / saved_name).string() + "\n" + folder.string() + "\n";
    })) << read_text_file(opened_log()).value_or("");
}

TEST_F(DownloadsE2e, ACancelledDownloadJustGoesAway) {
    TrickleServer server(
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"report.xlsx\"\r\n",
        std::string(300 * 1024, 'r'), 100 * 1024, false);
    auto shell = start(
        pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}), PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return find_colour(x, *window, SUGGESTED_BUTTON).has_value(); }));
    auto notice = settled_colour(x, *window, INFO_NOTICE);
    ASSERT_TRUE(notice);
    // «لغو» is the one button, at the row's far end on the left.
    ASSERT_TRUE(click(x, *window, notice->left + 36, notice->middle().y));
    EXPECT_TRUE(wait_until([&] { return count_pixels(x, *window, INFO_NOTICE) == 0; }));
    EXPECT_TRUE(wait_for_names(downloads(), {})) << ::testing::PrintToString(names_in(downloads()));
    EXPECT_EQ(count_pixels(x, *window, ERROR_NOTICE), 0);
    size_t alive = pages.request_count("/alive");
    EXPECT_TRUE(wait_until([&] { return pages.request_count("/alive") > alive + 2; }));
}

TEST_F(DownloadsE2e, ADownloadFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
    std::ofstream(home() / "Downloads") << "a file where the folder should be";
    pages.set_content("/files/plain", "application/octet-stream", "anchor bytes");
    auto shell =
        start(pages.url("download.html") + steps_query({{"anchor", "/files/plain", "report.xlsx"}}),
              PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(settled_colour(x, *window, ERROR_NOTICE));
    save_screenshot("download-folder-failed.png");
    EXPECT_EQ(read_text_file(home() / "Downloads"), "a file where the folder should be");
    EXPECT_EQ(names_in(home()), std::vector<std::string>{"Downloads"});
    EXPECT_FALSE(fs::exists(data_dir() / "report.xlsx"));
}

TEST_F(DownloadsE2e, ADownloadTheServerBreaksOffLeavesNothingAndSaysWhy) {
    fs::create_directories(downloads());
    std::ofstream(downloads() / "report.xlsx") << "the user's own report";
    TrickleServer server(
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"report.xlsx\"\r\n",
        std::string(200 * 1024, 'r'), 20 * 1024, true);
    auto shell = start(
        pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}), PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(settled_colour(x, *window, ERROR_NOTICE));
    save_screenshot("download-failed.png");
    EXPECT_TRUE(wait_for_names(downloads(), {"report.xlsx"}))
        << ::testing::PrintToString(names_in(downloads()));
    EXPECT_EQ(read_text_file(downloads() / "report.xlsx"), "the user's own report");
    size_t alive = pages.request_count("/alive");
    EXPECT_TRUE(wait_until([&] { return pages.request_count("/alive") > alive + 2; }));
}

}  // namespace
}  // namespace tarno_vesk::e2e
