// The menu a right click opens over the page: where it opens, and that its entries work when
// chosen from the keyboard as a user would. Its words are checked by looking at the pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "shell_fixture.hpp"

// Last: their macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tarno_vesk::e2e {
namespace {

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

// menu.html paints nothing white; the menu's background is. The page's own background shows
// where the page is on the screen.
constexpr std::uint32_t MENU = 0xffffff;
constexpr std::uint32_t PAGE = 0xf1f5f9;

// Where menu.html puts things, in the window.
constexpr Point FIELD = {1000, 120};
constexpr Point TARGET = {500, 120};
constexpr Point LINK = {830, 212};
constexpr Point TEXT = {850, 312};
constexpr Point PICTURE = {380, 230};
constexpr Point MEDIA = {420, 380};

// The menu is a window of its own over the main one, so it is looked for on the screen, inside
// the main window's page (the window manager's title bar has white letters too).
class ContextMenuE2e : public ShellE2e {
  protected:
    std::unique_ptr<Process> shell;
    XWindow main = 0;
    Area page;  // on the screen

    void open_page() {
        shell = start(pages.url("menu.html"), accessible(PERSIAN));
        ASSERT_TRUE(wait_for_backup("load"));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        main = *window;
        // Shown, not only loaded: a click before that would find nothing to open a menu on.
        std::optional<Area> shown;
        ASSERT_TRUE(wait_until([&] {
            shown = find_colour(x, DefaultRootWindow(x.get()), PAGE);
            return shown && shown->right - shown->left > 900;
        }));
        page = *shown;
        // The toast that tells of the page's backup (a moment after it is saved) has white
        // letters, as a menu has: menus are looked for once it has come and gone by itself.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(menu_closed());
    }

    // Where the page shows the menu's colour, in the window's coordinates.
    std::optional<Area> menu_area() {
        const unsigned width = unsigned(page.right - page.left + 1);
        const unsigned height = unsigned(page.bottom - page.top + 1);
        XImage* image = XGetImage(x.get(), DefaultRootWindow(x.get()), page.left, page.top, width,
                                  height, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        std::optional<Area> found;
        for (int row = 0; row < int(height); ++row) {
            for (int column = 0; column < int(width); ++column) {
                if ((XGetPixel(image, column, row) & 0xffffff) != MENU) continue;
                if (!found) found = Area{column, row, column, row};
                found->left = std::min(found->left, column);
                found->right = std::max(found->right, column);
                found->bottom = row;
            }
        }
        XDestroyImage(image);
        return found;
    }

    // Right-clicks at `at` and returns where the menu is once it has stopped moving.
    std::optional<Area> open_menu(Point at) {
        if (!click(x, main, at.x, at.y, 3)) return std::nullopt;
        auto menu = settled_menu();
        // The menu opens at the pointer, and an entry under the pointer would take the place of
        // the one the keys expect: the pointer goes out of the way, to the window's corner.
        move_pointer(x, main, 5, 5);
        return menu;
    }

    std::optional<Area> settled_menu() {
        std::optional<Area> last;
        bool settled = wait_until(
            [&] {
                auto now = menu_area();
                bool same = now && last && now->left == last->left && now->top == last->top &&
                            now->right == last->right && now->bottom == last->bottom;
                last = now;
                return same;
            },
            kDefaultTimeout, std::chrono::milliseconds(200));
        return settled ? last : std::nullopt;
    }

    bool menu_closed() {
        return wait_until([&] { return !menu_area(); });
    }

    // Keys typed into the open menu as they are: asking the window manager to focus the main
    // window first, as send_key does, would take the keyboard from the menu.
    void type(std::initializer_list<XKeySym> keys) {
        for (XKeySym key : keys) {
            KeyCode code = XKeysymToKeycode(x.get(), key);
            ASSERT_NE(code, 0);
            XTestFakeKeyEvent(x.get(), code, True, CurrentTime);
            XTestFakeKeyEvent(x.get(), code, False, CurrentTime);
            XSync(x.get(), False);
        }
    }

    bool wait_for_backup_where(const std::function<bool(const std::string&)>& wanted) {
        return wait_until([&] {
            auto all = backups();
            return std::any_of(all.begin(), all.end(), wanted);
        });
    }
};

// The menu opens beside the pointer towards the text, inside the window, and goes on Escape.
// What each holds is seen in the pictures: Persian words only, nothing that opens a window.
TEST_F(ContextMenuE2e, OpensRightToLeftOverFieldsLinksAndText) {
    open_page();
    const struct {
        Point at;
        const char* screenshot;
    } places[] = {
        {FIELD, "context-menu-field.png"}, {LINK, "context-menu-link.png"},
        {TEXT, "context-menu-text.png"},   {PICTURE, "context-menu-picture.png"},
        {MEDIA, "context-menu-media.png"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.screenshot);
        auto menu = open_menu(place.at);
        ASSERT_TRUE(menu);
        save_screenshot(place.screenshot);
        EXPECT_LE(menu->right, place.at.x + 4);
        EXPECT_GT(menu->left, 0);
        EXPECT_GE(menu->top, place.at.y - 4);
        type({XK_Escape});
        ASSERT_TRUE(menu_closed());
    }
}

// Over text the menu has Back and Forward (greyed: there is no history) and Reload.
TEST_F(ContextMenuE2e, ReloadReloads) {
    open_page();
    // The first entry that can be chosen has the focus. A key typed in the moment before GTK
    // gives the new menu the keyboard reaches the page instead, so the menu is opened again
    // until the key lands in it.
    EXPECT_TRUE(wait_until(
        [&] {
            if (!menu_area() && !open_menu(TEXT)) return false;
            type({XK_Return});
            return wait_until([&] { return pages.request_count("/menu.html") > 1; }, 5s);
        },
        60s, 0ms));
    EXPECT_TRUE(wait_for_backup("load", 2));
    EXPECT_EQ(pages.request_count("/menu.html"), 2u);
}

// In a field: Cut, Copy, Paste, Delete | Select All | Insert Emoji | control characters |
// downloads, backups; an entry that cannot be used now is greyed.
TEST_F(ContextMenuE2e, SelectAllCopyAndPasteBetweenFields) {
    open_page();
    const pid_t pid = shell->pid();
    auto choose = [&](Point at, const char* entry) {
        if (!open_menu(at)) return false;
        bool chosen = a11y().act(pid, "menu item", entry);
        return chosen && menu_closed();
    };
    ASSERT_TRUE(choose(FIELD, "انتخاب همه")) << a11y().describe(pid);
    ASSERT_TRUE(choose(FIELD, "رونوشت"));
    ASSERT_TRUE(open_menu(TARGET));
    // In an empty field only Paste and Select All can act.
    for (const char* greyed : {"برش", "رونوشت", "حذف"}) {
        auto entry = a11y().find(pid, "menu item", greyed);
        ASSERT_TRUE(entry) << greyed;
        EXPECT_FALSE(entry->enabled) << greyed;
    }
    auto paste = a11y().find(pid, "menu item", "چسباندن");
    ASSERT_TRUE(paste);
    // The window's own lists close the menu.
    EXPECT_TRUE(a11y().find(pid, "menu item", "بارگیری‌ها"));
    EXPECT_TRUE(a11y().find(pid, "menu item", "نسخه‌های پشتیبان"));
    EXPECT_TRUE(paste->enabled);
    ASSERT_TRUE(a11y().act(pid, "menu item", "چسباندن"));
    EXPECT_TRUE(wait_for_backup("target:سلام دنیا"));
}

// The control characters are the program's own submenu; the last is the zero-width
// non-joiner that Persian words need.
TEST_F(ContextMenuE2e, ControlCharacterIsTyped) {
    open_page();
    const pid_t pid = shell->pid();
    ASSERT_TRUE(open_menu(FIELD));
    ASSERT_TRUE(a11y().act(pid, "menu item", "درج نویسهٔ کنترلی یونیکد")) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "menu item", "نیم‌فاصله")) << a11y().describe(pid);
    save_screenshot("context-menu-control-characters.png");
    ASSERT_TRUE(a11y().act(pid, "menu item", "نیم‌فاصله"));
    EXPECT_TRUE(wait_for_backup_where([](const std::string& text) {
        return text.starts_with("field:") && text.find("\u200c") != std::string::npos;
    }));
}

}  // namespace
}  // namespace tarno_vesk::e2e
