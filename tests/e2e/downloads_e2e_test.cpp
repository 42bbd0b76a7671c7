// Downloads land in the user's download folder under a name no file of the user's had, whole
// or not at all, and the window says what happened.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// What the window says of downloads, as a screen reader reads it.
bool starts(const AccessibleWidget& widget, std::string_view text) {
    return widget.name.starts_with(text);
}
bool contains(const AccessibleWidget& widget, std::string_view text) {
    return widget.name.find(text) != std::string::npos;
}
constexpr std::string_view UNDER_WAY = "در حال بارگیری";
constexpr std::string_view SAVED = "بارگیری و ذخیره شد";
constexpr std::string_view FAILED = "بارگیری";  // «بارگیری ... انجام نشد»
constexpr std::string_view NOT_DONE = "انجام نشد";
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
// The permissions the user's umask gives a new file (0666) or folder (0777).
bool has_the_users_mode(const fs::path& path, mode_t full) {
    const mode_t user = ::umask(0);
    ::umask(user);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == (full & ~user);
}
bool has_the_users_file_mode(const fs::path& file) {
    return has_the_users_mode(file, 0666);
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
        json +=
            (step.how == "href" || step.how == "anchor" || step.how == "navigate" ? "\"href\":"
                                                                                  : "\"text\":") +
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
    fs::path downloads() const { return home() / "Downloads"; }
    fs::path opened_log() const { return tmp.path() / "opened.log"; }

    void SetUp() override {
        ShellE2e::SetUp();
        record_desktop_handlers(opened_log());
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
    auto shell = start(pages.url("download.html") + query, accessible(PERSIAN));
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
    EXPECT_TRUE(a11y().find_where(shell->pid(), [](auto& w) { return contains(w, SAVED); }))
        << a11y().describe(shell->pid());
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
    // Made as the user would have made it, not for the program alone.
    EXPECT_TRUE(has_the_users_mode(downloads(), 0777));
}

// A slow download shows its progress, then where it was saved, with a button that hands the
// file to the desktop; the list of downloads keeps it within reach once the notice has gone.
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
    auto shell =
        start(pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}),
              accessible(PERSIAN));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    const pid_t pid = shell->pid();

    // Under way: a notice with its progress, and nothing under a name the user would open.
    ASSERT_TRUE(a11y().find_where(pid, [](auto& w) { return starts(w, UNDER_WAY); }))
        << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", "لغو"));
    save_screenshot("download-progress.png");
    auto partial = names_in(folder);
    ASSERT_EQ(partial.size(), 1u) << ::testing::PrintToString(partial);
    EXPECT_TRUE(partial[0].starts_with(PARTIAL_PREFIX)) << partial[0];

    server.release();
    const std::string saved_name = "گزارش فروش.xlsx";
    ASSERT_TRUE(wait_for_names(folder, {saved_name})) << ::testing::PrintToString(names_in(folder));
    EXPECT_EQ(read_text_file(folder / saved_name), body);
    EXPECT_TRUE(has_the_users_file_mode(folder / saved_name));
    ASSERT_TRUE(a11y().find_where(pid, [](auto& w) { return contains(w, SAVED); }))
        << a11y().describe(pid);
    save_screenshot("download-finished.png");

    // Open (no session bus with a file manager here, so the folder itself is opened to show
    // the file in it).
    ASSERT_TRUE(a11y().act(pid, "push button", "باز کردن")) << a11y().describe(pid);
    EXPECT_TRUE(wait_until([&] {
        return read_text_file(opened_log()).value_or("") == (folder / saved_name).string() + "\n";
    })) << read_text_file(opened_log()).value_or("");
    // The list of downloads, from the keyboard, shows it in its folder.
    ASSERT_TRUE(send_key(x, *window, XK_j, {XK_Control_L}));
    ASSERT_TRUE(a11y().act(pid, "push button", "نمایش در پوشه " + saved_name))
        << a11y().describe(pid);
    save_screenshot("downloads-list.png");
    EXPECT_TRUE(wait_until([&] {
        return read_text_file(opened_log()).value_or("") ==
               (folder / saved_name).string() + "\n" + folder.string() + "\n";
    })) << read_text_file(opened_log()).value_or("");
}

// Where the desktop has no program for a file's type and no file manager, «باز کردن» says so
// and offers the file's folder, and «نمایش در پوشه» says so with the folder's path. Light and
// dark.
TEST_F(DownloadsE2e, WhatCannotBeOpenedIsSaidWithWhatCanBeDone) {
    // A desktop with no program for anything: none of the test's, none of the system's.
    fs::remove(tmp.path() / "config" / "mimeapps.list");
    fs::remove(tmp.path() / "share" / "applications" / "recorder.desktop");
    // The system's shared data (schemas, the MIME database, icons) without its programs.
    fs::create_directories(tmp.path() / "bare");
    for (const auto& entry : fs::directory_iterator("/usr/share")) {
        if (entry.path().filename() != "applications") {
            fs::create_directory_symlink(entry.path(),
                                         tmp.path() / "bare" / entry.path().filename());
        }
    }
    const std::string bare = (tmp.path() / "bare").string();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        fs::remove_all(downloads());
        auto shell =
            start(pages.url("download.html") + steps_query({{"blob", "a,b", "products.csv"}}),
                  accessible(
                      persian_desktop(dark, {{"XDG_DATA_DIRS", bare}, {"XDG_CONFIG_DIRS", bare}})));
        const pid_t pid = shell->pid();
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        ASSERT_TRUE(a11y().find_where(
            pid, [](auto& w) { return contains(w, SAVED); }, 60s))
            << a11y().describe(pid);
        ASSERT_TRUE(a11y().act(pid, "push button", "باز کردن")) << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(pid, "alert", "پرونده «\u2068products.csv\u2069» باز نشد"))
            << a11y().describe(pid);
        save_screenshot(std::string("cannot-open-file") + (dark ? "-dark" : "") + ".png");
        ASSERT_TRUE(a11y().act(pid, "push button", "نمایش در پوشه")) << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(pid, "alert", "پوشه باز نشد")) << a11y().describe(pid);
        // The folder's path is there to be selected.
        EXPECT_TRUE(a11y().find_where(pid, [&](auto& w) {
            return w.role == "label" && contains(w, downloads().string());
        })) << a11y().describe(pid);
        save_screenshot(std::string("cannot-show-folder") + (dark ? "-dark" : "") + ".png");
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

TEST_F(DownloadsE2e, ACancelledDownloadJustGoesAway) {
    TrickleServer server(
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"report.xlsx\"\r\n",
        std::string(300 * 1024, 'r'), 100 * 1024, false);
    auto shell =
        start(pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}),
              accessible(PERSIAN));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(a11y().act(pid, "push button", "لغو")) << a11y().describe(pid);
    EXPECT_TRUE(wait_until([&] {
        return !a11y().find_where(
            pid, [](auto& w) { return starts(w, UNDER_WAY); }, 0ms);
    }));
    EXPECT_TRUE(wait_for_names(downloads(), {})) << ::testing::PrintToString(names_in(downloads()));
    EXPECT_FALSE(a11y().find_where(
        pid, [](auto& w) { return contains(w, NOT_DONE); }, 1s));
    size_t alive = pages.request_count("/alive");
    EXPECT_TRUE(wait_until([&] { return pages.request_count("/alive") > alive + 2; }));
}

TEST_F(DownloadsE2e, ADownloadFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
    std::ofstream(home() / "Downloads") << "a file where the folder should be";
    pages.set_content("/files/plain", "application/octet-stream", "anchor bytes");
    auto shell =
        start(pages.url("download.html") + steps_query({{"anchor", "/files/plain", "report.xlsx"}}),
              accessible(PERSIAN));
    ASSERT_TRUE(a11y().find_where(shell->pid(), [](auto& w) {
        return starts(w, FAILED) && contains(w, NOT_DONE);
    })) << a11y().describe(shell->pid());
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
    auto shell =
        start(pages.url("download.html") + steps_query({{"navigate", server.url("/r"), ""}}),
              accessible(PERSIAN));
    ASSERT_TRUE(a11y().find_where(shell->pid(), [](auto& w) {
        return starts(w, FAILED) && contains(w, NOT_DONE);
    })) << a11y().describe(shell->pid());
    save_screenshot("download-failed.png");
    EXPECT_TRUE(wait_for_names(downloads(), {"report.xlsx"}))
        << ::testing::PrintToString(names_in(downloads()));
    EXPECT_EQ(read_text_file(downloads() / "report.xlsx"), "the user's own report");
    size_t alive = pages.request_count("/alive");
    EXPECT_TRUE(wait_until([&] { return pages.request_count("/alive") > alive + 2; }));
}

// Notices that only inform come and go over the page: eight in a row never stand more than
// three at once, the page keeps its height, and they leave by themselves. A failure stays.
TEST_F(DownloadsE2e, InformingNoticesComeAndGoAFailureStays) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "backups") << "a file where the folder should be";
    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i)
        steps.push_back({"blob", "invoice " + std::to_string(i), "فاکتور.txt"});
    steps.push_back({"backup", "lost", ""});
    auto shell = start(pages.url("download.html") + steps_query(steps), accessible(PERSIAN));
    const pid_t pid = shell->pid();
    auto page_height = [&] {
        auto page = page_area(pid, 0ms);
        return page ? page->height : -1;
    };
    int height = -1;
    ASSERT_TRUE(wait_until([&] { return (height = page_height()) > 0; }));

    auto toasts = [&] {
        int count = 0;
        for (const auto& widget : a11y().widgets(pid))
            count += widget.showing && widget.role == "label" && contains(widget, SAVED);
        return count;
    };
    int most = 0;
    bool failure_shown = false;
    ASSERT_TRUE(wait_until(
        [&] {
            most = std::max(most, toasts());
            // Only the failure's bar, above the page, takes room from it: a height taken
            // before the failure shows is the whole one.
            const int now = page_height();
            failure_shown = a11y().showing(pid, "alert", "نسخهٔ پشتیبان ذخیره نشد");
            if (!failure_shown) {
                EXPECT_EQ(now, height);
            }
            return names_in(downloads()).size() == 8 && failure_shown;
        },
        60s))
        << a11y().describe(pid);
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 1);
    save_screenshot("notices.png");
    // The informing ones leave by themselves; the failure stays, and with it the page's room
    // is the window's less the failure's bar.
    EXPECT_TRUE(wait_until([&] { return toasts() == 0; }, 30s));
    EXPECT_TRUE(a11y().showing(pid, "alert", "نسخهٔ پشتیبان ذخیره نشد"));
    ASSERT_TRUE(a11y().act(pid, "push button", "بستن"));
    EXPECT_TRUE(wait_until([&] { return page_height() == height; }));
}

// A notice that only informs stays while the pointer rests on it, however long, and leaves by
// itself once the pointer has gone.
TEST_F(DownloadsE2e, ANoticeStaysWhileThePointerIsOnIt) {
    auto shell =
        start(pages.url("download.html") + steps_query({{"blob", "invoice", "فاکتور.txt"}}),
              accessible(PERSIAN));
    const pid_t pid = shell->pid();
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto notice = [&] {
        return a11y().find_where(
            pid, [](const AccessibleWidget& w) { return w.role == "label" && contains(w, SAVED); },
            0ms);
    };
    ASSERT_TRUE(a11y().find_where(
        pid, [](const AccessibleWidget& w) { return w.role == "label" && contains(w, SAVED); },
        60s));
    // Where it rests once it has come in.
    std::this_thread::sleep_for(1s);
    auto shown = notice();
    ASSERT_TRUE(shown && shown->x && shown->y);
    ASSERT_TRUE(
        move_pointer(x, *window, *shown->x + shown->width / 2, *shown->y + shown->height / 2));
    // Well past the time a notice stays on its own.
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(notice()) << a11y().describe(pid);
    ASSERT_TRUE(move_pointer(x, *window, 10, 10));
    EXPECT_TRUE(wait_until([&] { return !notice(); }, 30s));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// Notices at any pace: twenty downloads started by a page with no click, 50, 150 or 300 ms
// apart, from the application's page or from a frame of another site inside it, each told by a
// notice while the one before is still shown or still leaving. The program lives through them,
// every file lands, and the window closes with status 0.
struct Burst {
    int pace_ms;
    bool from_other_site;
};

void PrintTo(const Burst& burst, std::ostream* out) {
    *out << burst.pace_ms << " ms" << (burst.from_other_site ? " from another site" : "");
}

class NoticesAtAPaceE2e : public DownloadsE2e, public ::testing::WithParamInterface<Burst> {};

TEST_P(NoticesAtAPaceE2e, TwentyDownloadsLeaveTheProgramRunning) {
    constexpr int COUNT = 20;
    const std::string query = "toast_burst.html?count=" + std::to_string(COUNT) +
                              "&pace=" + std::to_string(GetParam().pace_ms);
    HttpServer other_site{TARNO_VESK_TEST_PAGES, "127.0.0.2"};
    std::string url = pages.url(query);
    if (GetParam().from_other_site) {
        std::string frame;
        for (unsigned char c : other_site.url(query)) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            if (std::isalnum(c) != 0) {
                frame += static_cast<char>(c);
            } else {
                frame += {'%', HEX[c >> 4], HEX[c & 15]};
            }
        }
        url = pages.url("toast_burst.html?frame=") + frame;
    }
    // Dark for the frame's bursts, light for the application's, so both are seen.
    auto shell = start(url, persian_desktop(GetParam().from_other_site));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    std::vector<std::string> expected;
    for (int i = 0; i < COUNT; ++i)
        expected.push_back("report-" + std::to_string(i) + ".csv");
    EXPECT_TRUE(wait_for_names(downloads(), expected))
        << ::testing::PrintToString(names_in(downloads()));
    // The notices of the last ones come and go while the program goes on.
    std::this_thread::sleep_for(1s);
    save_screenshot("notices-at-" + std::to_string(GetParam().pace_ms) + "ms" +
                    (GetParam().from_other_site ? "-dark" : "") + ".png");
    ASSERT_FALSE(shell->wait_for_exit(0ms)) << "the program ended";
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(Paces, NoticesAtAPaceE2e,
                         ::testing::Values(Burst{50, false}, Burst{150, false}, Burst{300, false},
                                           Burst{50, true}, Burst{150, true}, Burst{300, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.pace_ms) + "ms" +
                                    (info.param.from_other_site ? "FromAFrameOfAnotherSite"
                                                                : "FromTheApplication");
                         });

}  // namespace
}  // namespace tarno_vesk::e2e
